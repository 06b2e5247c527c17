// Failures as values: an Error carries the text shown to the user and the causes behind it.
#pragma once

#include <string>
#include <utility>
#include <variant>
#include <vector>

struct Error {
    std::string text;
    std::vector<std::string> causes;

    Error() = default;
    explicit Error(std::string t) : text(std::move(t)) {}
    Error(std::string t, std::string cause) : text(std::move(t)) { causes.push_back(std::move(cause)); }

    // "text", then a blank line, "Caused by:" and each cause indented on its own line.
    std::string describe() const;
};

template <class T> class [[nodiscard]] Result {
  public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T* operator->() { return &std::get<0>(v_); }
    const T* operator->() const { return &std::get<0>(v_); }
    T& operator*() & { return value(); }
    const Error& error() const { return std::get<1>(v_); }

  private:
    std::variant<T, Error> v_;
};

struct Unit {};

// A result with no value: success or an Error.
class [[nodiscard]] Status {
  public:
    Status() = default;
    Status(Error error) : error_(std::move(error)), failed_(true) {}
    static Status success() { return {}; }

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return error_; }

  private:
    Error error_;
    bool failed_ = false;
};
