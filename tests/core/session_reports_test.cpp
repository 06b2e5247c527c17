// What a session thread's reports do to the window: a session the server ended keeps its tab and says why;
// nothing at all reaches the window for a tab the user has already closed. The controller's sink turns each
// way a session ends into its report.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "app/controller.h"
#include "app/session_reports.h"
#include "support/event_loop.h"
#include "window/main_window.h"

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

using Report = std::function<void(const WeakWindow&, SessionRegistries&, TabId)>;

void PrintTo(const Before& b, std::ostream* os) { *os << (b.tab_open ? "open" : "closed") << (b.tab_active ? ", active" : ""); }

Shown run_report(const Report& report, Before before) {
    auto window = MainWindow::create_headless();
    SessionRegistries sessions;
    sessions.open_tabs->tabs.push_back(ConnectionTab{"Other", 3});
    if (before.tab_open)
        sessions.open_tabs->tabs.push_back(ConnectionTab{"Shadow", 5});
    window->set_tabs(sessions.open_tabs->tabs);
    window->set_active_tab(before.tab_active ? 5 : 3);
    window->set_connecting(true);
    report(window->weak(), sessions, 5);
    return {window->connection_error(), window->connecting(), window->tabs().size(), window->active_tab()};
}

TEST(SessionReports, EndedSessionKeepsItsTabAndSaysWhy) {
    const Report ended = [](const WeakWindow& w, SessionRegistries& s, TabId id) {
        report_session_ended(w, s, id, "The network connection to the remote server was lost.");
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
        [](const WeakWindow& w, SessionRegistries& s, TabId id) {
            report_session_failure(w, s, id, "Could not reach the remote server.");
        },
        [](const WeakWindow& w, SessionRegistries& s, TabId id) { report_init_failure(w, s, id); },
        [](const WeakWindow& w, SessionRegistries& s, TabId id) {
            report_credentials_failure(w, s, id, "Input exceeds the maximum allowed length");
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

namespace {

std::vector<std::pair<std::string, std::string>> states_of(const MainWindow& window) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& t : window.tabs())
        out.emplace_back(tab_state_name(t.state), t.end_reason);
    return out;
}

void drain_ui() {
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents();
}

} // namespace

// Each tab carries its own session's state, whatever the other tabs do: connecting until it is up, then
// connected, then ended with the reason. The window's list model shows the same.
TEST(SessionReports, EachTabShowsItsOwnState) {
    auto window = MainWindow::create_headless();
    auto sessions = std::make_shared<SessionRegistries>();
    sessions->open_tabs->tabs = {ConnectionTab{"Other", 3, 11}, ConnectionTab{"Shadow", 5, 12}};
    window->set_tabs(sessions->open_tabs->tabs);
    window->set_active_tab(5);
    SessionReports sink(window->weak(), sessions);
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(states_of(*window), (Pairs{{"connecting", ""}, {"connecting", ""}}));

    std::thread([&] { sink.connected(5); }).join();
    drain_ui();
    EXPECT_EQ(states_of(*window), (Pairs{{"connecting", ""}, {"connected", ""}}));

    std::thread([&] {
        sink.ended(5, {rdp::SessionEnd::Kind::Ended, "The remote server ended the session."});
    }).join();
    drain_ui();
    EXPECT_EQ(states_of(*window),
              (Pairs{{"connecting", ""}, {"ended", "The remote server ended the session."}}));
    EXPECT_EQ(window->connection_error_title(), "Session ended");

    // What QML reads: the rows' roles and the list of sessions.
    TabListModel* model = window->state()->tabs();
    EXPECT_EQ(model->get(1).value("state").toString(), "ended");
    EXPECT_EQ(model->get(1).value("server_id").toInt(), 12);
    ASSERT_EQ(model->sessions().size(), 2);
    const QVariantMap second = model->sessions()[1].toMap();
    EXPECT_EQ(second.value("end_reason").toString(), "The remote server ended the session.");
    EXPECT_EQ(second.value("id").toInt(), 5);
    EXPECT_EQ(model->sessions()[0].toMap().value("state").toString(), "connecting");
}

// Twenty sessions that end at once, on twenty threads: every tab is marked ended with its own reason, and
// the one dialog accounts for all of them. Once dismissed, the next end is told alone.
TEST(SessionReports, SessionsEndingTogetherAreAllToldOf) {
    auto window = MainWindow::create_headless();
    auto sessions = std::make_shared<SessionRegistries>();
    for (int i = 1; i <= 20; ++i)
        sessions->open_tabs->tabs.push_back(ConnectionTab{"Server " + std::to_string(i), i, 100 + i});
    window->set_tabs(sessions->open_tabs->tabs);
    window->set_active_tab(20);
    window->set_connecting(false);
    SessionReports sink(window->weak(), sessions);
    const std::string lost = "The network connection to the remote server was lost.";
    const std::string logged_off = "The user was logged off the remote server.";
    std::vector<std::thread> threads;
    for (uint32_t i = 1; i <= 20; ++i)
        threads.emplace_back([&, i] {
            sink.ended(i, {rdp::SessionEnd::Kind::Ended, i == 7 ? logged_off : lost});
        });
    for (auto& t : threads)
        t.join();
    drain_ui();
    ASSERT_EQ(window->tabs().size(), 20u);
    for (const auto& tab : window->tabs()) {
        EXPECT_EQ(tab.state, TabState::Ended) << tab.title;
        EXPECT_EQ(tab.end_reason, tab.id == 7 ? logged_off : lost) << tab.title;
    }
    EXPECT_EQ(window->connection_error_title(), "20 sessions ended");
    // The reports come in any order: every line names three tabs and counts the rest.
    const std::string message = window->connection_error();
    EXPECT_NE(message.find(" and 16 others: " + lost), std::string::npos) << message;
    EXPECT_NE(message.find("\"Server 7\": " + logged_off), std::string::npos) << message;
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;

    window->set_connection_error(""); // Dismiss
    sessions->open_tabs->tabs.push_back(ConnectionTab{"Late", 21});
    window->set_tabs(sessions->open_tabs->tabs);
    std::thread([&] {
        sink.ended(21, {rdp::SessionEnd::Kind::ConnectFailed, "Could not reach the remote server."});
    }).join();
    drain_ui();
    EXPECT_EQ(window->connection_error_title(), "Connection failed");
    EXPECT_EQ(window->connection_error(), "Could not reach the remote server.");
}

TEST(Notices, TitleAndMessageSayWhatHappened) {
    using K = Notice::Kind;
    const std::string lost = "The network connection to the remote server was lost.";
    const struct {
        const char* name;
        std::vector<Notice> notices;
        NoticeText shown;
    } cases[] = {
        {"one ended", {{K::SessionEnded, "A", lost}}, {"Session ended", "The session \"A\" ended. " + lost}},
        {"one failed",
         {{K::ConnectFailed, "A", "Could not reach it."}},
         {"Connection failed", "Could not reach it."}},
        {"a check before connecting",
         {{K::ConnectFailed, "", "Enter a server address before connecting."}},
         {"Connection failed", "Enter a server address before connecting."}},
        {"a failed save",
         {{K::SaveFailed, "", "Could not save the connection settings. Please try again."}},
         {"Could not save", "Could not save the connection settings. Please try again."}},
        {"two ended alike",
         {{K::SessionEnded, "A", lost}, {K::SessionEnded, "B", lost}},
         {"2 sessions ended", "\"A\" and \"B\": " + lost}},
        {"one connection in many tabs",
         {{K::SessionEnded, "A", lost}, {K::SessionEnded, "A", lost}, {K::SessionEnded, "A", lost}},
         {"3 sessions ended", "\"A\" (3 tabs): " + lost}},
        {"more names than are listed",
         {{K::SessionEnded, "A", lost},
          {K::SessionEnded, "B", lost},
          {K::SessionEnded, "C", lost},
          {K::SessionEnded, "D", lost},
          {K::SessionEnded, "A", lost}},
         {"5 sessions ended", "\"A\" (2 tabs), \"B\", \"C\" and 1 other: " + lost}},
        {"ended and failed",
         {{K::SessionEnded, "A", lost}, {K::ConnectFailed, "B", "Authentication failed."}},
         {"2 sessions ended or failed", "\"A\": " + lost + "\n\"B\": Authentication failed."}},
        {"two failed",
         {{K::ConnectFailed, "A", "x."}, {K::ConnectFailed, "B", "y."}},
         {"2 connections failed", "\"A\": x.\n\"B\": y."}},
        {"more reasons than are listed",
         {{K::SessionEnded, "A", "1."},
          {K::SessionEnded, "B", "2."},
          {K::SessionEnded, "C", "3."},
          {K::SessionEnded, "D", "4."},
          {K::SessionEnded, "E", "5."},
          {K::SessionEnded, "F", "6."}},
         {"6 sessions ended", "\"A\": 1.\n\"B\": 2.\n\"C\": 3.\n\"D\": 4.\nAnd 2 more, for other reasons."}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compose_notices(c.notices), c.shown) << c.name;
}

// Switching tabs shows the chosen tab's own state: the connecting overlay only for a tab still opening.
TEST(SessionReports, SwitchingShowsTheTabsOwnConnectingState) {
    auto window = MainWindow::create_headless();
    Controller c{window->weak(), nullptr, std::make_shared<SessionRegistries>()};
    connect_remaining_handlers(*window, c);
    c.sessions->open_tabs->tabs = {ConnectionTab{"Up", 1, 7, TabState::Connected},
                                   ConnectionTab{"Opening", 2, 7, TabState::Connecting},
                                   ConnectionTab{"Ended", 3, 7, TabState::Ended, "Gone."},
                                   ConnectionTab{"Up, no picture yet", 4, 7, TabState::Connected}};
    window->set_tabs(c.sessions->open_tabs->tabs);
    auto frame = std::make_shared<Frame>();
    frame->width = frame->height = 1;
    frame->pixels.assign(4, 255);
    c.sessions->last_frames->frames[1] = frame;
    c.sessions->last_frames->frames[3] = frame;
    const struct {
        int tab;
        bool connecting;
    } cases[] = {{2, true}, {1, false}, {4, true}, {3, false}, {2, true}};
    for (const auto& t : cases) {
        window->switch_tab(t.tab);
        EXPECT_EQ(window->connecting(), t.connecting) << "tab " << t.tab;
    }
}

// The server's lock keys follow the local ones when a session comes up, when its tab is shown and when
// the view takes the focus; where the platform does not tell them (Wayland, offscreen) nothing is sent.
TEST(SessionReports, LockKeysFollowTheLocalOnes) {
    const struct {
        const char* name;
        std::optional<LockKeys> local;
        std::function<void(MainWindow&, SessionRegistries&)> act;
        std::vector<std::pair<uint32_t, uint16_t>> sent; // (tab, flags)
    } cases[] = {
        {"connected",
         LockKeys{true, false, false},
         [](MainWindow& w, SessionRegistries& s) { report_session_connected(w.weak(), s, 2); },
         {{2, 0x2}}},
        {"connected, locks unknown",
         std::nullopt,
         [](MainWindow& w, SessionRegistries& s) { report_session_connected(w.weak(), s, 2); },
         {}},
        {"tab shown",
         LockKeys{false, true, true},
         [](MainWindow& w, SessionRegistries&) { w.switch_tab(1); },
         {{1, 0x5}}},
        {"ended tab shown",
         LockKeys{true, true, true},
         [](MainWindow& w, SessionRegistries&) { w.switch_tab(3); },
         {}},
        {"view focused",
         LockKeys{true, true, false},
         [](MainWindow& w, SessionRegistries&) {
             w.switch_tab(2);
             w.rdp_focus_in();
         },
         {{2, 0x6}}},
        {"view focused, locks unknown",
         std::nullopt,
         [](MainWindow& w, SessionRegistries&) { w.rdp_focus_in(); },
         {}},
    };
    for (const auto& c : cases) {
        auto window = MainWindow::create_headless();
        window->set_headless_lock_keys(c.local);
        Controller ctl{window->weak(), nullptr, std::make_shared<SessionRegistries>()};
        connect_remaining_handlers(*window, ctl);
        ctl.sessions->open_tabs->tabs = {ConnectionTab{"A", 1, 7, TabState::Connected},
                                         ConnectionTab{"B", 2, 7, TabState::Connecting},
                                         ConnectionTab{"C", 3, 7, TabState::Ended, "Gone."}};
        window->set_tabs(ctl.sessions->open_tabs->tabs);
        std::map<uint32_t, rdp::InputSender> queues;
        for (uint32_t tab : {1u, 2u, 3u}) {
            queues[tab] = std::make_shared<rdp::InputQueue>();
            rdp::register_input_channel(*ctl.sessions->engine, tab, queues[tab]);
        }
        rdp::activate_tab(*ctl.sessions->engine, 2);
        c.act(*window, *ctl.sessions);
        std::vector<std::pair<uint32_t, uint16_t>> sent;
        for (auto& [tab, queue] : queues)
            while (auto e = queue->try_receive())
                if (e->kind == rdp::RdpInputEvent::Kind::LockKeys)
                    sent.emplace_back(tab, e->flags);
        EXPECT_EQ(sent, c.sent) << c.name;
    }
}
