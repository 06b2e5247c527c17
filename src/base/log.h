// The process's one log output: filtered by target and level, one line per event on standard output.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace logging {

enum class Level { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4, Off = 5 };

struct Directive {
    std::string target; // empty: the default for targets no other directive names
    Level level;
};

// The per-target filter read from NORVAK_RDP_LOG.
class Filter {
  public:
    // Everything at INFO and above.
    Filter();
    // Directives "level" or "target=level", comma-separated. nullopt with `error` set when it does not parse.
    static std::optional<Filter> parse(std::string_view text, std::string* error = nullptr);
    static Filter nothing();

    bool enabled(std::string_view target, Level level) const;
    // The most verbose level any directive could enable for `target` or a path below it.
    Level most_verbose_for(std::string_view target) const;

  private:
    std::vector<Directive> directives_;
    std::optional<Level> default_level_;
};

// True when `target` is `prefix` or a module path below it ("a::b" covers "a::b::c", not "a::bc").
bool target_covers(std::string_view prefix, std::string_view target);

std::string format_time(std::chrono::system_clock::time_point when);
std::string format_line(std::chrono::system_clock::time_point when, Level level, std::string_view target,
                        std::string_view message, bool color);

// Reads NORVAK_RDP_LOG and NO_COLOR, installs the output and routes Qt's and FreeRDP's messages into it.
void init();

// Tests: a fixed filter and a sink that receives each finished line (without the newline); Qt's and
// FreeRDP's messages are routed as by init().
using Sink = std::function<void(const std::string& line)>;
void init_with(Filter filter, bool color, Sink sink);

bool enabled(std::string_view target, Level level);
void write(Level level, std::string_view target, std::string_view message);

} // namespace logging

#define NLOG(level, target, ...)                                                                           \
    do {                                                                                                   \
        if (::logging::enabled((target), (level)))                                                         \
            ::logging::write((level), (target), ::fmt::format(__VA_ARGS__));                               \
    } while (0)

#define LOG_TRACE(target, ...) NLOG(::logging::Level::Trace, target, __VA_ARGS__)
#define LOG_DEBUG(target, ...) NLOG(::logging::Level::Debug, target, __VA_ARGS__)
#define LOG_INFO(target, ...) NLOG(::logging::Level::Info, target, __VA_ARGS__)
#define LOG_WARN(target, ...) NLOG(::logging::Level::Warn, target, __VA_ARGS__)
#define LOG_ERROR(target, ...) NLOG(::logging::Level::Error, target, __VA_ARGS__)

// Log targets of the program's modules.
namespace targets {
inline constexpr const char* app = "NorvakRDP";
inline constexpr const char* rdp_client = "NorvakRDP::rdp::client";
inline constexpr const char* rdp_ffi = "NorvakRDP::rdp::ffi";
inline constexpr const char* rdp_clipboard = "NorvakRDP::rdp::clipboard";
inline constexpr const char* rdp_mfa = "NorvakRDP::rdp::mfa";
inline constexpr const char* security = "NorvakRDP::security";
inline constexpr const char* tofu = "NorvakRDP::security::tofu";
inline constexpr const char* branding = "NorvakRDP::branding";
inline constexpr const char* qt = "NorvakRDP::qt";
inline constexpr const char* freerdp = "NorvakRDP::freerdp";
} // namespace targets
