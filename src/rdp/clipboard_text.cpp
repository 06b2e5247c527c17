/*
 * Chooses between the two text formats and converts their bytes to and from UTF-8. The functions
 * keep no state, and malformed input gives nullopt, never partly decoded text. The decoders drop
 * the terminating zeros that the encoders add.
 */
#include "rdp/clipboard_text.h"

#include <algorithm>

#include "text.h"

namespace rdp::clipboard {

uint32_t choose_text_format(const std::vector<uint32_t>& format_ids) {
    if (std::find(format_ids.begin(), format_ids.end(), kFormatUnicode) != format_ids.end())
        return kFormatUnicode;
    if (std::find(format_ids.begin(), format_ids.end(), kFormatText) != format_ids.end())
        return kFormatText;
    return 0;
}

std::optional<std::string> decode_plain_text(const uint8_t* data, size_t length) {
    if (!data)
        return std::nullopt;
    // Zeros inside the text stay; only those at the end go. Data made up of zeros alone gives an
    // empty string, not nullopt.
    while (length > 0 && data[length - 1] == 0)
        --length;
    std::string out(reinterpret_cast<const char*>(data), length);
    if (!text::is_valid_utf8(out))
        return std::nullopt;
    return out;
}

std::optional<std::string> decode_unicode_text(const uint8_t* data, size_t length) {
    if (!data || length < 2 || length % 2 != 0)
        return std::nullopt;
    size_t units = length / 2;
    // The low byte comes first whatever the machine's byte order: the bytes 41 00 give 0x0041,
    // "A".
    auto unit_at = [data](size_t i) { return static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8)); };
    while (units > 0 && unit_at(units - 1) == 0)
        --units;
    std::u16string utf16(units, u'\0');
    for (size_t i = 0; i < units; ++i)
        utf16[i] = unit_at(i);
    return text::utf16_to_utf8(utf16);
}

std::optional<std::string> decode_text(uint32_t format_id, const uint8_t* data, size_t length) {
    switch (format_id) {
    case kFormatText:
        return decode_plain_text(data, length);
    case kFormatUnicode:
        return decode_unicode_text(data, length);
    default:
        return std::nullopt;
    }
}

std::optional<std::vector<uint8_t>> encode_unicode_text(std::string_view utf8, size_t max_units) {
    auto utf16 = text::utf8_to_utf16(utf8);
    if (!utf16 || utf16->size() > max_units)
        return std::nullopt;
    std::vector<uint8_t> out;
    // One unit more for the terminating zero, two bytes each: "ab" becomes the six bytes 61 00 62
    // 00 00 00.
    out.reserve((utf16->size() + 1) * 2);
    for (char16_t u : *utf16) {
        out.push_back(static_cast<uint8_t>(u & 0xFF));
        out.push_back(static_cast<uint8_t>(u >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

std::vector<uint8_t> encode_plain_text(std::string_view utf8) {
    std::vector<uint8_t> out(utf8.begin(), utf8.end());
    out.push_back(0);
    return out;
}

} // namespace rdp::clipboard
