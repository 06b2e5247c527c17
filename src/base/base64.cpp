#include "base64.h"

#include <cstdint>
#include <limits>
#include <openssl/evp.h>

namespace base64 {
namespace {

int value_of(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

std::string encode(std::string_view bytes) {
    std::string out;
    // EVP_EncodeBlock takes an int length: feed it whole groups of three so the text comes out the same.
    constexpr size_t kChunk = size_t(std::numeric_limits<int>::max()) / 4 * 3;
    // One allocation, made before any byte is written: a secret's text leaves no copy behind.
    out.reserve((bytes.size() + 2) / 3 * 4 + 1);
    while (!bytes.empty()) {
        const std::string_view part = bytes.substr(0, kChunk);
        const size_t at = out.size();
        out.resize(at + (part.size() + 2) / 3 * 4 + 1); // the encoder writes a closing NUL
        const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + at),
                                      reinterpret_cast<const unsigned char*>(part.data()),
                                      static_cast<int>(part.size()));
        out.resize(at + static_cast<size_t>(n));
        bytes.remove_prefix(part.size());
    }
    return out;
}

std::string encode_url(std::string_view bytes) {
    std::string out = encode(bytes);
    while (!out.empty() && out.back() == '=')
        out.pop_back();
    for (char& c : out) {
        if (c == '+')
            c = '-';
        else if (c == '/')
            c = '_';
    }
    return out;
}

std::optional<std::string> decode(std::string_view text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++pad;
                continue;
            }
            if (pad > 0) // a character after padding
                return std::nullopt;
            v[k] = value_of(c);
            if (v[k] < 0)
                return std::nullopt;
        }
        const uint32_t n =
            (uint32_t(v[0]) << 18) | (uint32_t(v[1]) << 12) | (uint32_t(v[2]) << 6) | uint32_t(v[3]);
        // Canonical form only: the bits that padding leaves over must be zero.
        if ((pad == 1 && (n & 0xff)) || (pad == 2 && (n & 0xffff)))
            return std::nullopt;
        out += static_cast<char>((n >> 16) & 0xff);
        if (pad < 2)
            out += static_cast<char>((n >> 8) & 0xff);
        if (pad < 1)
            out += static_cast<char>(n & 0xff);
    }
    return out;
}

} // namespace base64
