// AES-256-GCM under the key in "credentials.key"; the key is read again for every call.
#include "security/vault.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "paths.h"

namespace vault {
namespace {

// Stored layout is nonce, ciphertext, tag. An empty password therefore still takes 12 + 0 + 16 =
// 28 bytes, which is 40 characters of base64.
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
constexpr const char* kKeyFile = "credentials.key";

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// Sole owner of a descriptor; -1 means there is nothing to close. Copying is disabled because a
// second owner would close the same number again, possibly after it was reused for another file.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// Wipes a byte buffer when it goes away.
struct SecretBytes {
    std::vector<uint8_t> data;
    ~SecretBytes() {
        if (!data.empty())
            OPENSSL_cleanse(data.data(), data.size());
    }
};

// A single write may take only part of the data, so the loop advances by what was accepted and
// retries when a signal interrupts it. False can leave a partly written file, which write_key then
// discards.
bool write_all(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Accepts only a file of exactly the key's length: a shorter one reaches end of file inside the
// first loop and yields nullopt.
std::optional<Key> read_key(const std::filesystem::path& file) {
    Fd f(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (f.fd < 0)
        return std::nullopt;
    Key key;
    uint8_t extra = 0;
    size_t got = 0;
    while (got < key.bytes.size()) {
        const ssize_t n = ::read(f.fd, key.bytes.data() + got, key.bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        got += static_cast<size_t>(n);
    }
    // With the key full, one more read has to report end of file (0) before the key is returned.
    for (;;) {
        const ssize_t n = ::read(f.fd, &extra, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != 0)
            return std::nullopt; // longer than a key, or unreadable
        return key;
    }
}

// A new key goes to a private temporary file that replaces the old one only once it is complete on
// disk: a crash never leaves a short key behind, and the new file is 0600 whatever the old one was.
bool write_key(const std::filesystem::path& dir, const Key& key) {
    // The temporary file sits in the target directory so that the rename stays within one file
    // system and is atomic. mkostemp replaces the X's in this string, so the later unlink and
    // rename use the real name.
    std::string tmpl = (dir / ".credentials.key.XXXXXX").string();
    Fd f(::mkostemp(tmpl.data(), O_CLOEXEC));
    if (f.fd < 0)
        return false;
    auto discard = [&] {
        ::unlink(tmpl.c_str());
        return false;
    };
    // The mode is set before any key byte is written, and the data is synced before the rename, so
    // the final name cannot come to refer to contents that are not yet on disk.
    if (::fchmod(f.fd, S_IRUSR | S_IWUSR) != 0 || !write_all(f.fd, key.bytes.data(), key.bytes.size()) ||
        ::fsync(f.fd) != 0)
        return discard();
    // Closed by hand because close can still report a write error. Either way fd becomes -1, or
    // the destructor would close the number a second time.
    if (::close(f.fd) != 0) {
        f.fd = -1;
        return discard();
    }
    f.fd = -1;
    if (::rename(tmpl.c_str(), (dir / kKeyFile).c_str()) != 0)
        return discard();
    // Syncing the directory makes the rename itself durable. This is best effort: the new key is
    // already in place, so the result is not checked.
    Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (d.fd >= 0)
        ::fsync(d.fd);
    return true;
}

// Gives the 6-bit value of a base64 character, for example 'b' = 27, or -1 for any other. '=' is
// also -1, so the decoder has to handle padding before calling this.
int b64_value(char c) {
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

// Each Key wipes its own bytes, so a local one is erased as well after it has been copied into a
// returned optional.
Key::~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }

// The bytes are overwritten before clear(), which only resets the length and would leave the
// characters in the buffer.
void wipe(std::string& secret) {
    if (!secret.empty())
        OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

// A new key is handed out only after write_key has stored it; otherwise text could be encrypted
// under a key that is gone at the next call.
std::optional<Key> load_or_create_key() {
    auto dir = paths::app_data_dir();
    if (!dir)
        return std::nullopt;
    std::error_code ec;
    std::filesystem::create_directories(*dir, ec);
    if (ec)
        return std::nullopt;
    if (auto key = read_key(*dir / kKeyFile))
        return key;
    Key key;
    if (RAND_bytes(key.bytes.data(), static_cast<int>(key.bytes.size())) != 1)
        return std::nullopt;
    if (!write_key(*dir, key))
        return std::nullopt;
    return key;
}

std::optional<std::string> encrypt_local(std::string_view password) {
    auto key = load_or_create_key();
    if (!key)
        return std::nullopt;
    SecretBytes out;
    out.data.resize(kNonceSize + password.size() + kTagSize);
    // GCM must not repeat a nonce under the same key, so each call draws a new one. Encrypting the
    // same password twice thus gives different texts.
    if (RAND_bytes(out.data.data(), static_cast<int>(kNonceSize)) != 1)
        return std::nullopt;
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    // The cipher is chosen first without key or nonce, because the nonce length has to be set
    // before the nonce is passed in.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key->bytes.data(), out.data.data()) != 1)
        return std::nullopt;
    // GCM ciphertext is as long as the plaintext, so it is written straight into its place. For an
    // empty password the update is skipped, len stays 0 and the tag follows the nonce directly.
    uint8_t* cipher = out.data.data() + kNonceSize;
    if (!password.empty() &&
        EVP_EncryptUpdate(ctx.get(), cipher, &len, reinterpret_cast<const uint8_t*>(password.data()),
                          static_cast<int>(password.size())) != 1)
        return std::nullopt;
    int tail = 0;
    // The tag exists only after the final call, so the two steps cannot be swapped.
    if (EVP_EncryptFinal_ex(ctx.get(), cipher + len, &tail) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                            cipher + password.size()) != 1)
        return std::nullopt;
    return base64_encode(out.data.data(), out.data.size());
}

// Reverses encrypt_local. Bad base64, too few bytes, a wrong key, altered data and a result that
// is not UTF-8 all give nullopt, without telling the caller which it was.
std::optional<std::string> decrypt_local(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    auto key = load_or_create_key();
    if (!key)
        return std::nullopt;
    auto raw = base64_decode(text);
    if (!raw || raw->size() < kNonceSize + kTagSize)
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const uint8_t*>(raw->data());
    // The size check above keeps this from wrapping below zero: 33 raw bytes leave 33 - 28 = 5
    // bytes of password.
    const size_t cipher_size = raw->size() - kNonceSize - kTagSize;
    std::string plain(cipher_size, '\0');
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) == 1 &&
              EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key->bytes.data(), bytes) == 1;
    // The output is not authenticated yet; it must not be used until the final call below has
    // confirmed the tag.
    if (ok && cipher_size > 0)
        ok = EVP_DecryptUpdate(ctx.get(), reinterpret_cast<uint8_t*>(plain.data()), &len, bytes + kNonceSize,
                               static_cast<int>(cipher_size)) == 1;
    std::array<uint8_t, kTagSize> tag{};
    std::copy(bytes + kNonceSize + cipher_size, bytes + raw->size(), tag.begin());
    int tail = 0;
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag.data()) == 1 &&
         EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<uint8_t*>(plain.data()) + len, &tail) == 1;
    wipe(*raw);
    // Rejected plaintext is wiped too, since decryption has already written into the buffer.
    if (!ok || !valid_utf8(plain)) {
        wipe(plain);
        return std::nullopt;
    }
    return plain;
}

std::string base64_encode(const uint8_t* data, size_t size) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Rounds up to whole groups of four: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((size + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One leftover byte fills two characters, two fill three, and '=' completes the group: "M"
    // becomes "TQ==" and "Ma" becomes "TWE=".
    if (size - i == 1) {
        const uint32_t v = uint32_t(data[i]) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (size - i == 2) {
        const uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// Strict decoder: line breaks and missing padding are refused, and empty text decodes to an empty
// string.
std::optional<std::string> base64_decode(std::string_view text) {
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
            // Padding counts only in the last two places of the last group. Elsewhere '=' falls
            // through to the checks below and fails.
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++pad;
                continue;
            }
            if (pad > 0) // a character after padding
                return std::nullopt;
            v[k] = b64_value(c);
            if (v[k] < 0)
                return std::nullopt;
        }
        // Joins four 6-bit values into 24 bits. "TQ==" gives 0x4d0000 and passes the next check;
        // "TR==" gives 0x4d1000, has a leftover bit set and is refused.
        const uint32_t n = (uint32_t(v[0]) << 18) | (uint32_t(v[1]) << 12) | (uint32_t(v[2]) << 6) | uint32_t(v[3]);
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

bool valid_utf8(std::string_view text) {
    size_t i = 0;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len;
        uint32_t cp;
        // Lead bytes 0xc0 and 0xc1 could only start overlong forms, and those above 0xf4 lie
        // beyond U+10FFFF, so they end in the false branch.
        if (c >= 0xc2 && c <= 0xdf) {
            len = 2;
            cp = c & 0x1f;
        } else if (c >= 0xe0 && c <= 0xef) {
            len = 3;
            cp = c & 0x0f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > n)
            return false;
        for (int k = 1; k < len; ++k) {
            if ((s[i + k] & 0xc0) != 0x80)
                return false;
            cp = (cp << 6) | (s[i + k] & 0x3f);
        }
        // Refuses what the lead byte alone cannot rule out: overlong forms (e0 80 80 gives 0),
        // values past U+10FFFF and surrogates (ed a0 80 gives 0xd800).
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10ffff)) ||
            (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        i += len;
    }
    return true;
}

} // namespace vault
