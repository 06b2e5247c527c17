// What a session thread's reports do to the window: a session the server ended keeps its tab and says why;
// nothing at all reaches the window for a tab the user has already closed. The controller's sink turns each
// way a session ends into its report.
#include <gtest/gtest.h>

#include <thread>

#include "app-window/main_window.h"
#include "main/session_reports.h"
#include "support/event_loop.h"

namespace {

struct Before {
    bool tab_open;
    bool tab_active;
};

struct Shown {
    std::string error;
    bool connecting;
    size_t tabs;
    int active_tab;
};

using Report =
    std::function<void(const WeakWindow&, const std::shared_ptr<OpenTabs>&, rdp::EngineState&, TabId)>;

void PrintTo(const Before& b, std::ostream* os) { *os << (b.tab_open ? "open" : "closed") << (b.tab_active ? ", active" : ""); }

Shown run_report(const Report& report, Before before) {
    auto window = MainWindow::create_headless();
    auto tabs = std::make_shared<OpenTabs>();
    tabs->tabs.push_back(ConnectionTab{"Other", 3});
    if (before.tab_open)
        tabs->tabs.push_back(ConnectionTab{"Shadow", 5});
    window->set_tabs(tabs->tabs);
    window->set_active_tab(before.tab_active ? 5 : 3);
    window->set_connecting(true);
    rdp::EngineState engine;
    report(window->weak(), tabs, engine, 5);
    return {window->connection_error(), window->connecting(), window->tabs().size(), window->active_tab()};
}

TEST(SessionReports, EndedSessionKeepsItsTabAndSaysWhy) {
    const Report ended = [](const WeakWindow& w, const std::shared_ptr<OpenTabs>& t, rdp::EngineState&,
                            TabId id) {
        report_session_ended(w, t, id, "The network connection to the remote server was lost.");
    };
    const std::string text = "The session \"Shadow\" ended. The network connection to the remote server was lost.";
    const struct {
        Before before;
        Shown shown;
    } cases[] = {
        {{true, true}, {text, false, 2, 5}},   // the shown tab: its connecting state ends
        {{true, false}, {text, true, 2, 3}},   // another tab is shown: its connecting state is its own
        {{false, false}, {"", true, 1, 3}},    // closed by the user meanwhile: nothing
    };
    for (const auto& c : cases) {
        const Shown s = run_report(ended, c.before);
        EXPECT_EQ(s.error, c.shown.error) << testing::PrintToString(c.before);
        EXPECT_EQ(s.connecting, c.shown.connecting) << testing::PrintToString(c.before);
        EXPECT_EQ(s.tabs, c.shown.tabs) << testing::PrintToString(c.before);
        EXPECT_EQ(s.active_tab, c.shown.active_tab) << testing::PrintToString(c.before);
    }
}

TEST(SessionReports, NothingReachesTheWindowForAClosedTab) {
    const Report reports[] = {
        [](const WeakWindow& w, const std::shared_ptr<OpenTabs>& t, rdp::EngineState& e, TabId id) {
            report_session_failure(w, t, e, id, "Could not reach the remote server.");
        },
        [](const WeakWindow& w, const std::shared_ptr<OpenTabs>& t, rdp::EngineState& e, TabId id) {
            report_init_failure(w, t, e, id);
        },
        [](const WeakWindow& w, const std::shared_ptr<OpenTabs>& t, rdp::EngineState& e, TabId id) {
            report_credentials_failure(w, t, e, id, "Input exceeds the maximum allowed length");
        },
    };
    for (const auto& report : reports) {
        const Shown s = run_report(report, {false, false});
        EXPECT_EQ(s.error, "");
        EXPECT_TRUE(s.connecting);
        EXPECT_EQ(s.tabs, 1u);
        EXPECT_EQ(s.active_tab, 3);
        // The same report for a tab still open removes it and says why.
        const Shown open = run_report(report, {true, true});
        EXPECT_NE(open.error, "");
        EXPECT_EQ(open.tabs, 1u);
        EXPECT_EQ(open.active_tab, -1);
    }
}

// The sink a session ends through: its stop flag goes at once, on the session's own thread, and the window
// gets the report of that kind of end.
TEST(SessionReports, EachEndOfASessionGetsItsReport) {
    using Kind = rdp::SessionEnd::Kind;
    const struct {
        Kind kind;
        std::string text;
        Shown shown;
        int32_t engine_active_tab;
    } cases[] = {
        {Kind::InitFailed,
         "",
         {"Failed to initialize the remote desktop client subsystem.", false, 1, -1},
         -1},
        {Kind::SettingsRefused,
         "Input exceeds the maximum allowed length",
         {"Invalid connection settings: Input exceeds the maximum allowed length.", false, 1, -1},
         -1},
        {Kind::ConnectFailed,
         "Could not reach the remote server.",
         {"Could not reach the remote server.", false, 1, -1},
         -1},
        {Kind::Ended,
         "The network connection to the remote server was lost.",
         {"The session \"Shadow\" ended. The network connection to the remote server was lost.", false, 2, 5},
         5},
        {Kind::Closed, "", {"", true, 2, 5}, 5},
        {Kind::Cancelled, "", {"", true, 2, 5}, 5},
    };
    for (const auto& c : cases) {
        auto window = MainWindow::create_headless();
        auto sessions = std::make_shared<SessionRegistries>();
        sessions->open_tabs->tabs = {ConnectionTab{"Other", 3}, ConnectionTab{"Shadow", 5}};
        sessions->stop_flags->flags[5] = std::make_shared<StopSignal>();
        sessions->engine->ACTIVE_TAB_ID.store(5);
        window->set_tabs(sessions->open_tabs->tabs);
        window->set_active_tab(5);
        window->set_connecting(true);
        SessionReports sink(window->weak(), sessions);

        std::thread([&] { sink.ended(5, {c.kind, c.text}); }).join();
        EXPECT_FALSE(sessions->stop_flags->flags.contains(5)) << c.text;
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(window->connection_error(), c.shown.error);
        EXPECT_EQ(window->connecting(), c.shown.connecting) << c.shown.error;
        EXPECT_EQ(window->tabs().size(), c.shown.tabs) << c.shown.error;
        EXPECT_EQ(window->active_tab(), c.shown.active_tab) << c.shown.error;
        EXPECT_EQ(sessions->engine->ACTIVE_TAB_ID.load(), c.engine_active_tab) << c.shown.error;
    }
}

} // namespace
