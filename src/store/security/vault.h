// The password vault: saved passwords encrypted with AES-256-GCM under a per-user key file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vault {

// The 32 raw bytes of "credentials.key"; wiped when it goes away.
class Key {
  public:
    Key() = default;
    ~Key();
    Key(const Key& other) = default;
    Key& operator=(const Key& other) = default;
    std::array<uint8_t, 32> bytes{};
};

// Reads the key file (a file open to other users is set to 0600, with a WARN line). A missing file is
// created if still absent, so concurrent creators all end up with the one key that won; a file of the
// wrong size is replaced in one step. A file that exists but cannot be read is kept as it is: an ERROR
// line, and none. None also when no key can be written.
std::optional<Key> load_or_create_key();

// Base64 of nonce (12 bytes), ciphertext and tag (16 bytes). None when no key is available.
std::optional<std::string> encrypt_local(std::string_view password);
// None for empty text, text that is not canonical Base64, too short, made with another key, damaged
// or not UTF-8.
std::optional<std::string> decrypt_local(std::string_view text);

// Overwrites a buffer that held a secret.
void wipe(std::string& secret);

} // namespace vault
