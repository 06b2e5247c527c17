/*
 * Checks logging from the single line up to the whole process: the exact text of a formatted line,
 * which levels a filter text lets through, what the environment variables do at start-up, and how
 * messages from Qt and FreeRDP arrive. The format and filter tests work on plain values and leave
 * nothing behind. The start-up and routing tests replace the logger that the process shares, so
 * each installs its own set-up before it logs. Output is either captured from the standard streams
 * or collected by a sink function.
 */
#include <chrono>
#include <gtest/gtest.h>

#include <QtGlobal>
#include <winpr/wlog.h>

#include "log.h"
#include "support/temp_home.h"

using logging::Filter;
using logging::Level;

namespace {
// Counts microseconds from the Unix epoch, so at(0) is midnight UTC on 1 January 1970.
std::chrono::system_clock::time_point at(int64_t micros) {
    return std::chrono::system_clock::time_point(std::chrono::microseconds(micros));
}
} // namespace

TEST(LogFormat, PlainLineByteForByte) {
    // 2024-05-01T09:30:00.123456Z
    const auto when = at(1714555800LL * 1000000 + 123456);
    EXPECT_EQ(logging::format_line(when, Level::Info, "NorvakRDP", "Starting NorvakRDP", false),
              "2024-05-01T09:30:00.123456Z  INFO NorvakRDP: Starting NorvakRDP");
    // A time with no fraction still prints six digits, which keeps the columns aligned.
    EXPECT_EQ(logging::format_line(at(0), Level::Error, "NorvakRDP::rdp::ffi", "x", false),
              "1970-01-01T00:00:00.000000Z ERROR NorvakRDP::rdp::ffi: x");
}

TEST(LogFormat, LevelsAreRightAlignedInFive) {
    const struct {
        Level level;
        const char* text;
    } cases[] = {{Level::Trace, "TRACE"}, {Level::Debug, "DEBUG"}, {Level::Info, " INFO"},
                 {Level::Warn, " WARN"},  {Level::Error, "ERROR"}};
    for (const auto& c : cases) {
        const std::string line = logging::format_line(at(5), c.level, "t", "m", false);
        // The timestamp fills columns 0 to 26 and a space column 27, so the level starts at 28 and
        // is five wide.
        EXPECT_EQ(line.substr(28, 5), c.text);
        EXPECT_EQ(line.substr(0, 27), "1970-01-01T00:00:00.000005Z");
    }
}

// Code 2 dims, 33 is yellow and 0 resets. The padding space of " WARN" lies inside the coloured
// part, and the message itself carries no codes.
TEST(LogFormat, ColourDimsTimeAndTargetAndColoursLevel) {
    const std::string line = logging::format_line(at(0), Level::Warn, "NorvakRDP", "hello", true);
    EXPECT_EQ(line, "\x1b[2m1970-01-01T00:00:00.000000Z\x1b[0m \x1b[33m WARN\x1b[0m \x1b[2mNorvakRDP:\x1b[0m hello");
}

// A bare level sets the default, and target=level covers that target and the paths below it. The
// longest matching target wins wherever it stands in the list, as the two orders of the tofu
// directive show. Case and spaces around the parts do not matter, and an empty text acts like
// "info".
TEST(LogFilter, DirectiveTable) {
    const struct {
        const char* spec;
        const char* target;
        Level level;
        bool enabled;
    } cases[] = {
        {"info", "NorvakRDP", Level::Info, true},
        {"info", "NorvakRDP", Level::Debug, false},
        {"debug", "NorvakRDP::rdp::ffi", Level::Debug, true},
        {"warn", "NorvakRDP", Level::Info, false},
        {"NorvakRDP::rdp=trace", "NorvakRDP::rdp::ffi", Level::Trace, true},
        {"NorvakRDP::rdp=trace", "NorvakRDP::rdpx", Level::Error, false}, // not a module path below
        {"NorvakRDP::rdp=trace", "NorvakRDP", Level::Error, false},       // no default: only what is named
        {"error,NorvakRDP::rdp=debug", "NorvakRDP", Level::Warn, false},
        {"error,NorvakRDP::rdp=debug", "NorvakRDP::rdp::clipboard", Level::Debug, true},
        {"NorvakRDP=info,NorvakRDP::security::tofu=trace", "NorvakRDP::security::tofu", Level::Trace, true},
        {"NorvakRDP=info,NorvakRDP::security::tofu=trace", "NorvakRDP::security", Level::Debug, false},
        {"NorvakRDP::security::tofu=trace,NorvakRDP=info", "NorvakRDP::security::tofu", Level::Trace, true},
        {"off", "NorvakRDP", Level::Error, false},
        {" DEBUG , NorvakRDP = warn ", "NorvakRDP", Level::Info, false},
        {" DEBUG , NorvakRDP = warn ", "other", Level::Debug, true},
        {"", "NorvakRDP", Level::Info, true},
        {"", "NorvakRDP", Level::Debug, false},
    };
    for (const auto& c : cases) {
        auto filter = Filter::parse(c.spec);
        // Stops the test here on a failed parse, because the next line reads the optional's value.
        ASSERT_TRUE(filter.has_value()) << c.spec;
        EXPECT_EQ(filter->enabled(c.target, c.level), c.enabled) << c.spec << " / " << c.target;
    }
}

TEST(LogFilter, UnparsableValues) {
    // A lone word has to be a level, so "NorvakRDP" fails just as "verbose" does. A space inside a
    // target is refused too, unlike the spaces around parts accepted above.
    for (const char* spec : {"verbose", "NorvakRDP=loud", "=info", "a b=info", "NorvakRDP"}) {
        // A fresh string for each text, so a message left by the previous one cannot satisfy the
        // check.
        std::string error;
        EXPECT_FALSE(Filter::parse(spec, &error).has_value()) << spec;
        EXPECT_FALSE(error.empty()) << spec;
    }
}

TEST(LogFilter, DefaultIsInfo) {
    Filter f;
    EXPECT_TRUE(f.enabled("anything", Level::Info));
    EXPECT_FALSE(f.enabled("anything", Level::Debug));
}

namespace {
// Runs logging::init() with the given variables and returns what it wrote to stderr and what it logged.
struct InitOutcome {
    std::string stderr_text;
    std::string stdout_text;
};
// The variables are set before init() reads them, and capturing starts before it too, because
// init() itself may write a complaint to stderr.
InitOutcome init_with_env(std::optional<std::string> filter, std::optional<std::string> no_color) {
    ScopedEnv f("NORVAK_RDP_LOG", filter);
    ScopedEnv c("NO_COLOR", no_color);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    logging::init();
    LOG_INFO(targets::app, "probe");
    InitOutcome out;
    // Fetching the text also ends the capture. Both streams must be fetched before the next call,
    // since googletest allows one capture per stream at a time.
    out.stdout_text = testing::internal::GetCapturedStdout();
    out.stderr_text = testing::internal::GetCapturedStderr();
    return out;
}
} // namespace

TEST(LogInit, EnvironmentCases) {
    // NO_COLOR is set to "1" so that the expected text is not split by escape codes.
    auto unset = init_with_env(std::nullopt, std::string("1"));
    EXPECT_EQ(unset.stderr_text, "");
    EXPECT_NE(unset.stdout_text.find(" INFO NorvakRDP: probe\n"), std::string::npos);

    // A text that does not parse yields one line on stderr naming the variable and its value.
    auto bad_parse = init_with_env(std::string("NorvakRDP=loud"), std::string("1"));
    EXPECT_NE(bad_parse.stderr_text.find("NORVAK_RDP_LOG"), std::string::npos);
    EXPECT_NE(bad_parse.stderr_text.find("NorvakRDP=loud"), std::string::npos);
    EXPECT_EQ(std::count(bad_parse.stderr_text.begin(), bad_parse.stderr_text.end(), '\n'), 1);
    EXPECT_EQ(bad_parse.stdout_text, ""); // nothing is logged at all

    // The byte 0xff cannot occur in UTF-8. Such a value is passed over and logging goes on at
    // INFO, whereas a readable but malformed one above silences it.
    auto not_text = init_with_env(std::string("info\xff"), std::string("1"));
    EXPECT_NE(not_text.stderr_text.find("NORVAK_RDP_LOG"), std::string::npos);
    EXPECT_NE(not_text.stderr_text.find("ignored"), std::string::npos);
    EXPECT_NE(not_text.stdout_text.find(" INFO NorvakRDP: probe"), std::string::npos); // INFO default

    auto warn_only = init_with_env(std::string("warn"), std::string("1"));
    EXPECT_EQ(warn_only.stdout_text, "");

    auto empty_no_color = init_with_env(std::nullopt, std::string(""));
    EXPECT_NE(empty_no_color.stdout_text.find("\x1b["), std::string::npos); // empty NO_COLOR keeps colours
}

TEST(LogRouting, QtAndFreeRdpMessagesBecomeLogLines) {
    std::vector<std::string> lines;
    // The sink refers to the local vector, so it must not stay installed after this test.
    logging::init_with(*Filter::parse("debug"), false, [&](const std::string& l) { lines.push_back(l); });
    qWarning("a warning from Qt");
    wLog* log = WLog_Get("com.freerdp.test");
    WLog_Print(log, WLOG_WARN, "a warning from %s", "FreeRDP");
    // Detaches the sink before the first ASSERT, which would leave the function at once on
    // failure.
    logging::init_with(Filter::nothing(), false, {});
    ASSERT_EQ(lines.size(), 2u);
    // Skips the 27 characters of the timestamp, which differ on each run. Of the two leading
    // spaces one separates and one pads WARN.
    EXPECT_EQ(lines[0].substr(27), "  WARN NorvakRDP::qt: a warning from Qt");
    // The FreeRDP logger's own tag goes in front of the message, while the target stays the same
    // fixed name.
    EXPECT_EQ(lines[1].substr(27), "  WARN NorvakRDP::freerdp: com.freerdp.test: a warning from FreeRDP");
}
