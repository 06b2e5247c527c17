// What a session thread's reports do to the window: a session the server ended keeps its tab and says why;
// nothing at all reaches the window for a tab the user has already closed.
#include <gtest/gtest.h>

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

} // namespace
