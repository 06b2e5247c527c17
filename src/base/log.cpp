/*
 * Decides by target and level whether an event is logged, formats it and hands it as one line to
 * standard output or a sink. The settings live in an Output that is replaced as a whole through an
 * atomic pointer, so readers of the filter take no lock; a mutex covers only the writing.
 * Initialisation must publish the Output before it routes FreeRDP, whose level is derived from the
 * published filter. Until then nothing is enabled and written messages are dropped. The write
 * function doesn't filter: callers ask enabled first, as NLOG does.
 */
#include "log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>

#include <QtGlobal>
#include <QString>
#include <unistd.h>

#include "ascii.h"
#include "adapter.h"
#include "text.h"

namespace logging {
namespace {

// Unchanged once published, which is what lets threads read the filter without a lock.
struct Output {
    Filter filter;
    bool color = true;
    Sink sink; // empty: standard output
};

// Published once per init. A writer holds its own reference, so an output replaced while another thread
// still writes through it goes once that write is done.
// Never destroyed: detached threads may log while the process exits.
std::atomic<std::shared_ptr<const Output>>& g_output = *new std::atomic<std::shared_ptr<const Output>>();
// Held while a line goes out, sink call included, so lines from different threads don't mix. A
// sink must not log: that would lock this mutex again on the same thread.
std::mutex g_write_mutex;

// Ignores case but not blanks, so Filter::parse trims the text first.
std::optional<Level> parse_level(std::string_view text) {
    const std::string l = text::ascii_lower(text);
    if (l == "trace")
        return Level::Trace;
    if (l == "debug")
        return Level::Debug;
    if (l == "info")
        return Level::Info;
    if (l == "warn")
        return Level::Warn;
    if (l == "error")
        return Level::Error;
    if (l == "off")
        return Level::Off;
    return std::nullopt;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool valid_target(std::string_view t) {
    if (t.empty())
        return false;
    for (char c : t) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == ':' || c == '-' || c == '.';
        if (!ok)
            return false;
    }
    return true;
}

// Names are padded to five characters so that the targets line up.
const char* level_name(Level level) {
    switch (level) {
    case Level::Trace:
        return "TRACE";
    case Level::Debug:
        return "DEBUG";
    case Level::Info:
        return " INFO";
    case Level::Warn:
        return " WARN";
    case Level::Error:
        return "ERROR";
    case Level::Off:
        break;
    }
    return "  OFF";
}

const char* level_color(Level level) {
    switch (level) {
    case Level::Trace:
        return "\x1b[35m";
    case Level::Debug:
        return "\x1b[34m";
    case Level::Info:
        return "\x1b[32m";
    case Level::Warn:
        return "\x1b[33m";
    default:
        return "\x1b[31m";
    }
}

void qt_message_handler(QtMsgType type, const QMessageLogContext&, const QString& message) {
    const std::string text = message.toStdString();
    // Written without asking the filter, so the reason for the exit is logged even at level Off.
    if (type == QtFatalMsg) {
        // Qt aborts after a fatal message (no display, for one); the program ends with its own error line.
        write(Level::Error, targets::qt, text);
        std::fflush(stdout);
        std::fprintf(stderr, "Error: %s\n", text.c_str());
        std::fflush(stderr);
        // Ends the process without exit handlers or destructors. Stdio buffers aren't flushed
        // either, hence the explicit flushes above.
        _exit(1);
    }
    Level level = Level::Debug;
    switch (type) {
    case QtDebugMsg:
        level = Level::Debug;
        break;
    case QtInfoMsg:
        level = Level::Info;
        break;
    case QtWarningMsg:
        level = Level::Warn;
        break;
    default:
        level = Level::Error;
        break;
    }
    if (enabled(targets::qt, level))
        write(level, targets::qt, text);
}

Level from_wlog(int level) {
    switch (level) {
    case FFI_WLOG_TRACE:
        return Level::Trace;
    case FFI_WLOG_DEBUG:
        return Level::Debug;
    case FFI_WLOG_INFO:
        return Level::Info;
    case FFI_WLOG_WARN:
        return Level::Warn;
    // Values other than the four above count as the highest severity.
    default:
        return Level::Error;
    }
}

void wlog_message(int wlog_level, const char* prefix, const char* message) {
    const Level level = from_wlog(wlog_level);
    // The level given to FreeRDP may be more verbose than this exact target allows, so the filter
    // is asked again here.
    if (!enabled(targets::freerdp, level))
        return;
    std::string text;
    if (prefix && *prefix) {
        text += prefix;
        text += ": ";
    }
    if (message)
        text += message;
    write(level, targets::freerdp, text);
}

void route_freerdp() {
    // Reads the published output, so publish must come first; without one FreeRDP's level is Off.
    const std::shared_ptr<const Output> out = g_output.load();
    int wlog_level = FFI_WLOG_OFF;
    if (out) {
        switch (out->filter.most_verbose_for(targets::freerdp)) {
        case Level::Trace:
            wlog_level = FFI_WLOG_TRACE;
            break;
        case Level::Debug:
            wlog_level = FFI_WLOG_DEBUG;
            break;
        case Level::Info:
            wlog_level = FFI_WLOG_INFO;
            break;
        case Level::Warn:
            wlog_level = FFI_WLOG_WARN;
            break;
        case Level::Error:
            wlog_level = FFI_WLOG_ERROR;
            break;
        case Level::Off:
            wlog_level = FFI_WLOG_OFF;
            break;
        }
    }
    (void)ffi_route_wlog(wlog_message, wlog_level);
}

void publish(std::shared_ptr<const Output> out) { g_output.store(std::move(out)); }

} // namespace

Filter::Filter() : default_level_(Level::Info) {}

Filter Filter::nothing() {
    Filter f;
    f.default_level_ = Level::Off;
    return f;
}

std::optional<Filter> Filter::parse(std::string_view text, std::string* error) {
    Filter f;
    // Without a bare level there is no default: "NorvakRDP::qt=debug" alone silences targets
    // outside that path.
    f.default_level_.reset();
    bool any = false;
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string_view::npos)
            comma = text.size();
        const std::string_view item = trim(text.substr(start, comma - start));
        // After the last item this is text.size() + 1, which ends the loop.
        start = comma + 1;
        if (item.empty()) {
            if (comma == text.size())
                break;
            continue;
        }
        any = true;
        const size_t eq = item.find('=');
        if (eq == std::string_view::npos) {
            const auto level = parse_level(item);
            if (!level) {
                if (error)
                    *error = fmt::format("'{}' is neither a level nor a target=level directive", item);
                return std::nullopt;
            }
            // The last bare level wins: "info,debug" gives Debug.
            f.default_level_ = *level;
            continue;
        }
        const std::string_view target = trim(item.substr(0, eq));
        const std::string_view level_text = trim(item.substr(eq + 1));
        if (!valid_target(target)) {
            if (error)
                *error = fmt::format("invalid target '{}' in directive '{}'", target, item);
            return std::nullopt;
        }
        // Only the first "=" splits, so "a=b=info" fails here with the level text "b=info".
        const auto level = parse_level(level_text);
        if (!level) {
            if (error)
                *error = fmt::format("invalid level '{}' in directive '{}'", level_text, item);
            return std::nullopt;
        }
        f.directives_.push_back({std::string(target), *level});
    }
    if (!any)
        return Filter(); // an empty value behaves as if the variable were not set
    return f;
}

bool target_covers(std::string_view prefix, std::string_view target) {
    if (target.size() < prefix.size() || target.substr(0, prefix.size()) != prefix)
        return false;
    return target.size() == prefix.size() || target.substr(prefix.size(), 2) == "::";
}

bool Filter::enabled(std::string_view target, Level level) const {
    // Off is the highest value and would otherwise pass each comparison below.
    if (level == Level::Off)
        return false;
    const Directive* best = nullptr;
    for (const auto& d : directives_) {
        // The longest matching target wins whatever its position, and ">=" lets the later of two
        // equal ones win. With "NorvakRDP=warn,NorvakRDP::rdp=debug", "NorvakRDP::rdp::client"
        // gets Debug.
        if (target_covers(d.target, target) && (!best || d.target.size() >= best->target.size()))
            best = &d;
    }
    if (best)
        return level >= best->level;
    return default_level_ && level >= *default_level_;
}

Level Filter::most_verbose_for(std::string_view target) const {
    Level most = Level::Off;
    bool named = false;
    for (const auto& d : directives_) {
        // Counts directives above the target as well as those below it, even where a longer one
        // overrides them. "NorvakRDP=info,NorvakRDP::freerdp=error" gives Info for
        // "NorvakRDP::freerdp", though enabled admits only Error there.
        if (target_covers(d.target, target) || target_covers(target, d.target)) {
            most = std::min(most, d.level);
            named = true;
        }
    }
    if (!named && default_level_)
        most = *default_level_;
    return most;
}

std::string format_time(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto micros = duration_cast<microseconds>(when.time_since_epoch()).count();
    time_t secs = static_cast<time_t>(micros / 1000000);
    long frac = static_cast<long>(micros % 1000000);
    // Division truncates toward zero, so times before 1970 borrow a second: -1 microsecond becomes
    // second -1 with fraction 999999.
    if (frac < 0) {
        frac += 1000000;
        --secs;
    }
    std::tm tm{};
    // Fills the caller's own tm, where gmtime would share one buffer between threads. It returns
    // null when the year doesn't fit.
    if (!gmtime_r(&secs, &tm))
        return "<unknown time>";
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                       tm.tm_hour, tm.tm_min, tm.tm_sec, frac);
}

std::string format_line(std::chrono::system_clock::time_point when, Level level, std::string_view target,
                        std::string_view message, bool color) {
    const std::string time = format_time(when);
    if (!color)
        return fmt::format("{} {} {}: {}", time, level_name(level), target, message);
    // Time and target are dimmed and the level coloured; each part is reset, so the message keeps
    // the terminal's own colour.
    return fmt::format("\x1b[2m{}\x1b[0m {}{}\x1b[0m \x1b[2m{}:\x1b[0m {}", time, level_color(level), level_name(level),
                       target, message);
}

void init() {
    auto out = std::make_shared<Output>();
    const char* no_color = std::getenv("NO_COLOR");
    // An empty NO_COLOR counts as unset.
    out->color = !(no_color && *no_color);
    if (const char* value = std::getenv("NORVAK_RDP_LOG")) {
        const std::string_view text(value);
        // Invalid UTF-8 keeps the default filter, Info and above, whereas text that doesn't parse
        // turns logging off.
        if (!text::is_valid_utf8(text)) {
            std::fprintf(stderr, "NORVAK_RDP_LOG is ignored: its value is not valid UTF-8 text\n");
        } else {
            std::string error;
            if (auto filter = Filter::parse(text, &error)) {
                out->filter = std::move(*filter);
            } else {
                // Goes to stderr because no output has been published yet at this point.
                std::fprintf(stderr, "NORVAK_RDP_LOG=\"%s\" could not be parsed: %s; logging is off\n", value,
                             error.c_str());
                out->filter = Filter::nothing();
            }
        }
    }
    publish(out);
    // Installed after publishing, so Qt's messages find the new output.
    qInstallMessageHandler(qt_message_handler);
    route_freerdp();
}

void init_with(Filter filter, bool color, Sink sink) {
    publish(std::make_shared<const Output>(Output{std::move(filter), color, std::move(sink)}));
    qInstallMessageHandler(qt_message_handler);
    route_freerdp();
}

bool enabled(std::string_view target, Level level) {
    // Acquire makes the Output's contents visible along with its pointer, and the local reference
    // keeps it alive during the check.
    const std::shared_ptr<const Output> out = g_output.load(std::memory_order_acquire);
    return out && out->filter.enabled(target, level);
}

void write(Level level, std::string_view target, std::string_view message) {
    const std::shared_ptr<const Output> out = g_output.load(std::memory_order_acquire);
    if (!out)
        return;
    // Formatted before the lock to keep it short, so neighbouring lines may appear slightly out of
    // time order.
    std::string line = format_line(std::chrono::system_clock::now(), level, target, message, out->color);
    std::lock_guard lock(g_write_mutex);
    if (out->sink) {
        out->sink(line);
        return;
    }
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stdout);
    // Flushed per line, so a finished line survives an abrupt end of the process.
    std::fflush(stdout);
}

} // namespace logging
