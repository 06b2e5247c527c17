// Clipboard text as it crosses the cliprdr channel: Unicode text (format 13, UTF-16LE with a zero
// unit) and plain text (format 1, UTF-8 bytes with a zero byte, no code-page conversion). Server data
// is untrusted: anything malformed decodes to nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rdp::clipboard {

inline constexpr uint32_t kFormatText = 1;     // CF_TEXT
inline constexpr uint32_t kFormatUnicode = 13; // CF_UNICODETEXT
// The most UTF-16 units a data response may carry before its zero unit.
inline constexpr size_t kMaxUnicodeUnits = 2147483646;

// The format to request from a server format list: 13 if offered anywhere, else 1, else 0 (none).
uint32_t choose_text_format(const std::vector<uint32_t>& format_ids);

// Format 1 data: trailing zero bytes dropped, the rest must be valid UTF-8.
std::optional<std::string> decode_plain_text(const uint8_t* data, size_t length);
// Format 13 data: even length of at least 2, trailing zero units dropped, the rest valid UTF-16.
std::optional<std::string> decode_unicode_text(const uint8_t* data, size_t length);
// Decodes by the format that was requested; nullopt for any other format.
std::optional<std::string> decode_text(uint32_t format_id, const uint8_t* data, size_t length);

// Local text for a data request: the bytes to send, or nullopt when they cannot be sent.
std::optional<std::vector<uint8_t>> encode_unicode_text(std::string_view utf8, size_t max_units = kMaxUnicodeUnits);
std::vector<uint8_t> encode_plain_text(std::string_view utf8);

} // namespace rdp::clipboard
