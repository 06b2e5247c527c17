// AES-256-GCM under the key in "credentials.key"; the key is read again for every call.
#include "security/vault.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "base64.h"
#include "log.h"
#include "paths.h"
#include "text.h"

namespace vault {
namespace {

constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
constexpr const char* kKeyFile = "credentials.key";

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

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

// What reading the key file found. Only a missing file or one of the wrong size may be replaced: a
// file that exists but cannot be read (permissions, an I/O error, a directory in its place) may hold
// the key every saved password was made with, and must still be there once the cause is mended.
enum class KeyFile { Read, Missing, WrongSize, Unreadable };

struct KeyRead {
    KeyFile state = KeyFile::Unreadable;
    Key key;
    std::string why; // for Unreadable
};

std::string errno_text(int error) {
    return std::system_category().message(error);
}

KeyRead read_key(const std::filesystem::path& file) {
    KeyRead out;
    // Non-blocking: a FIFO in its place must not hang the caller.
    Fd f(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (f.fd < 0) {
        out.state = errno == ENOENT ? KeyFile::Missing : KeyFile::Unreadable;
        out.why = errno_text(errno);
        return out;
    }
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) {
        out.why = errno_text(errno);
        return out;
    }
    if (!S_ISREG(st.st_mode)) {
        out.why = "not a regular file";
        return out;
    }
    size_t got = 0;
    for (;;) {
        uint8_t extra = 0;
        uint8_t* to = got < out.key.bytes.size() ? out.key.bytes.data() + got : &extra;
        const size_t room = got < out.key.bytes.size() ? out.key.bytes.size() - got : 1;
        const ssize_t n = ::read(f.fd, to, room);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            out.why = errno_text(errno);
            return out;
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
        if (got > out.key.bytes.size())
            break; // longer than a key
    }
    if (got != out.key.bytes.size()) {
        out.state = KeyFile::WrongSize;
        return out;
    }
    out.state = KeyFile::Read;
    if ((st.st_mode & 077) != 0) {
        // Readable by others, e.g. after a copy with the default umask: the key stays, its mode does not.
        if (::fchmod(f.fd, S_IRUSR | S_IWUSR) == 0) {
            LOG_WARN(targets::security,
                     "The password key {} was open to other users (mode {:o}); set to 0600", file.string(),
                     st.st_mode & 0777);
        } else {
            const std::string why = errno_text(errno);
            static std::atomic<bool> told{false};
            if (!told.exchange(true))
                LOG_WARN(targets::security, "The password key {} is open to other users (mode {:o}): {}",
                         file.string(), st.st_mode & 0777, why);
        }
    }
    return out;
}

// A private temporary file in `dir` holding the whole key, synced to disk; its path, or none.
std::optional<std::string> write_temporary_key(const std::filesystem::path& dir, const Key& key) {
    std::string tmpl = (dir / ".credentials.key.XXXXXX").string();
    Fd f(::mkostemp(tmpl.data(), O_CLOEXEC));
    if (f.fd < 0)
        return std::nullopt;
    const bool written = ::fchmod(f.fd, S_IRUSR | S_IWUSR) == 0 &&
                         write_all(f.fd, key.bytes.data(), key.bytes.size()) && ::fsync(f.fd) == 0;
    const int closed = ::close(f.fd);
    f.fd = -1;
    if (!written || closed != 0) {
        ::unlink(tmpl.c_str());
        return std::nullopt;
    }
    return tmpl;
}

void sync_directory(const std::filesystem::path& dir) {
    Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (d.fd >= 0)
        ::fsync(d.fd);
}

enum class Created { Yes, AlreadyThere, Failed };

// Puts a complete new key in place only if no key file exists yet, so that of two processes creating it
// at the same moment exactly one key wins and the other process reads the winner.
Created create_key_file(const std::filesystem::path& dir, const Key& key) {
    auto tmp = write_temporary_key(dir, key);
    if (!tmp)
        return Created::Failed;
    const std::string target = (dir / kKeyFile).string();
    int rc = ::renameat2(AT_FDCWD, tmp->c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the flag: a hard link fails the same way when the name is taken.
        rc = ::link(tmp->c_str(), target.c_str());
        const int saved = errno;
        ::unlink(tmp->c_str());
        errno = saved;
    } else if (rc != 0) {
        const int saved = errno;
        ::unlink(tmp->c_str());
        errno = saved;
    }
    if (rc != 0)
        return errno == EEXIST ? Created::AlreadyThere : Created::Failed;
    sync_directory(dir);
    return Created::Yes;
}

// Replaces a key file of the wrong size. Replacers take turns on the directory's lock and look again
// once they hold it, so a key another process has just put in place is used, not replaced again.
std::optional<Key> replace_wrong_size_key(const std::filesystem::path& dir) {
    Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (d.fd < 0)
        return std::nullopt;
    while (::flock(d.fd, LOCK_EX) != 0)
        if (errno != EINTR)
            return std::nullopt;
    KeyRead again = read_key(dir / kKeyFile);
    if (again.state == KeyFile::Read)
        return again.key;
    if (again.state != KeyFile::WrongSize)
        return std::nullopt; // the caller looks again
    Key key;
    if (RAND_bytes(key.bytes.data(), static_cast<int>(key.bytes.size())) != 1)
        return std::nullopt;
    auto tmp = write_temporary_key(dir, key);
    if (!tmp)
        return std::nullopt;
    if (::rename(tmp->c_str(), (dir / kKeyFile).c_str()) != 0) {
        ::unlink(tmp->c_str());
        return std::nullopt;
    }
    sync_directory(dir);
    return key;
}

} // namespace

Key::~Key() {
    OPENSSL_cleanse(bytes.data(), bytes.size());
}

void wipe(std::string& secret) {
    if (!secret.empty())
        OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

std::optional<Key> load_or_create_key() {
    auto dir = paths::app_data_dir();
    if (!dir)
        return std::nullopt;
    if (paths::ensure_private_dir(*dir))
        return std::nullopt;
    const std::filesystem::path file = *dir / kKeyFile;
    // A few turns: a key created or replaced by another process between two looks is read on the next.
    for (int turn = 0; turn < 4; ++turn) {
        KeyRead found = read_key(file);
        switch (found.state) {
        case KeyFile::Read:
            return found.key;
        case KeyFile::Unreadable:
            LOG_ERROR(
                targets::security,
                "Failed to read the password key {}: {}. It is kept as it is; saved passwords cannot be "
                "read or saved until it can be read",
                file.string(), found.why);
            return std::nullopt;
        case KeyFile::WrongSize:
            if (auto key = replace_wrong_size_key(*dir))
                return key;
            break;
        case KeyFile::Missing: {
            Key key;
            if (RAND_bytes(key.bytes.data(), static_cast<int>(key.bytes.size())) != 1)
                return std::nullopt;
            switch (create_key_file(*dir, key)) {
            case Created::Yes:
                return key;
            case Created::AlreadyThere:
                break; // another process won: read its key
            case Created::Failed:
                return std::nullopt;
            }
            break;
        }
        }
    }
    LOG_ERROR(targets::security, "Failed to read or create the password key {}", file.string());
    return std::nullopt;
}

std::optional<std::string> encrypt_local(std::string_view password) {
    auto key = load_or_create_key();
    if (!key)
        return std::nullopt;
    SecretBytes out;
    out.data.resize(kNonceSize + password.size() + kTagSize);
    if (RAND_bytes(out.data.data(), static_cast<int>(kNonceSize)) != 1)
        return std::nullopt;
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key->bytes.data(), out.data.data()) != 1)
        return std::nullopt;
    uint8_t* cipher = out.data.data() + kNonceSize;
    if (!password.empty() &&
        EVP_EncryptUpdate(ctx.get(), cipher, &len, reinterpret_cast<const uint8_t*>(password.data()),
                          static_cast<int>(password.size())) != 1)
        return std::nullopt;
    int tail = 0;
    if (EVP_EncryptFinal_ex(ctx.get(), cipher + len, &tail) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                            cipher + password.size()) != 1)
        return std::nullopt;
    return base64::encode(std::string_view(reinterpret_cast<const char*>(out.data.data()), out.data.size()));
}

std::optional<std::string> decrypt_local(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    auto key = load_or_create_key();
    if (!key)
        return std::nullopt;
    auto raw = base64::decode(text);
    if (!raw || raw->size() < kNonceSize + kTagSize)
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const uint8_t*>(raw->data());
    const size_t cipher_size = raw->size() - kNonceSize - kTagSize;
    std::string plain(cipher_size, '\0');
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    bool ok =
        ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) == 1 &&
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key->bytes.data(), bytes) == 1;
    if (ok && cipher_size > 0)
        ok = EVP_DecryptUpdate(ctx.get(), reinterpret_cast<uint8_t*>(plain.data()), &len, bytes + kNonceSize,
                               static_cast<int>(cipher_size)) == 1;
    std::array<uint8_t, kTagSize> tag{};
    std::copy(bytes + kNonceSize + cipher_size, bytes + raw->size(), tag.begin());
    int tail = 0;
    ok = ok &&
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag.data()) == 1 &&
         EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<uint8_t*>(plain.data()) + len, &tail) == 1;
    wipe(*raw);
    if (!ok || !text::is_valid_utf8(plain)) {
        wipe(plain);
        return std::nullopt;
    }
    return plain;
}

} // namespace vault
