// Text that holds a secret (authorization code, PKCE verifier, access token): wiped before its memory is
// freed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include <openssl/crypto.h>

namespace rdp {

// The buffer always lives on the heap, so a move hands over the pointer and leaves no copy in the source's
// small-string storage; growing copies into a new buffer and wipes the old one.
class SecretString {
  public:
    SecretString() { value_.reserve(kMinCapacity); }
    explicit SecretString(std::string_view text) {
        value_.reserve(std::max(text.size(), kMinCapacity));
        value_.assign(text);
    }
    ~SecretString() { wipe(); }
    SecretString(const SecretString&) = delete;
    SecretString& operator=(const SecretString&) = delete;
    SecretString(SecretString&& other) noexcept : value_(std::move(other.value_)) {}
    SecretString& operator=(SecretString&& other) noexcept {
        if (this != &other) {
            wipe();
            value_ = std::move(other.value_);
        }
        return *this;
    }

    void append(std::string_view text) {
        if (value_.size() + text.size() > value_.capacity()) {
            std::string grown;
            grown.reserve(std::max((value_.size() + text.size()) * 2, kMinCapacity));
            grown.assign(value_);
            wipe();
            value_ = std::move(grown);
        }
        value_.append(text);
    }

    // Overwrites every byte of the buffer, then empties it.
    void wipe() noexcept {
        if (value_.capacity() > 0)
            OPENSSL_cleanse(value_.data(), value_.capacity());
        value_.clear();
    }

    std::string_view view() const { return value_; }
    const char* c_str() const { return value_.c_str(); }
    size_t size() const { return value_.size(); }
    bool empty() const { return value_.empty(); }
    bool operator==(std::string_view other) const { return view() == other; }

  private:
    static constexpr size_t kMinCapacity = 64;
    std::string value_;
};

} // namespace rdp
