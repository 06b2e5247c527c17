// Clipboard redirection, the adaptive desktop size and the lock keys end to end, against xrdp with an Xvnc
// session on loopback. The client side is this process on the test's X display (xcb), driven through a
// headless main window; both clipboards are read and written with xclip, as another application would. The
// waits are generous upper bounds: on a loaded machine xrdp's session start-up alone takes seconds.
#include <QQuickItem>
#include <QQuickWindow>
#include <cmath>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <regex>
#include <thread>

#include "log.h"
#include "rdp/clipboard.h"
#include "rdp/input_events.h"
#include "support/gl_driver.h"
#include "support/quick_items.h"
#include "xrdp_fixture.h"

namespace {

struct LogCapture {
    std::mutex mutex;
    std::vector<std::string> lines;
    size_t count(const std::string& text) {
        std::lock_guard lock(mutex);
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
};
// What the clipboard monitor logs when it announces a local change to the server.
constexpr const char* kAnnounced = "cliprdr: local clipboard changed, announcing to server";

LogCapture& log_capture() {
    static auto* capture = new LogCapture();
    return *capture;
}

// Runs a program off the UI thread while the UI thread keeps serving its clipboard.
ProcessResult run_serving(const std::vector<std::string>& argv,
                          const std::map<std::string, std::optional<std::string>>& env = {}) {
    ProcessResult result;
    std::atomic<bool> done{false};
    std::thread t([&] {
        result = run_process(argv, env, 10000);
        done = true;
    });
    wait_until([&] { return done.load(); }, 15000);
    t.join();
    return result;
}

void set_clipboard(const std::string& text, const std::map<std::string, std::optional<std::string>>& env = {}) {
    run_serving({"/bin/sh", "-c", "printf %s \"$0\" | xclip -selection clipboard -i >/dev/null 2>&1", text}, env);
}

std::string read_clipboard(const std::map<std::string, std::optional<std::string>>& env = {}) {
    return run_serving({"/usr/bin/xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING"}, env).out;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The environment of a program on the server's session display; empty until the session runs.
std::map<std::string, std::optional<std::string>> g_server_display;

std::pair<int, int> server_screen_size() {
    if (g_server_display.empty())
        return {0, 0};
    auto info = run_process({"/usr/bin/xdpyinfo"}, g_server_display).out;
    std::smatch m;
    if (std::regex_search(info, m, std::regex("dimensions:\\s+(\\d+)x(\\d+) pixels")))
        return {std::stoi(m[1]), std::stoi(m[2])};
    return {0, 0};
}

class XrdpE2E : public XrdpFixture {
  protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "the xrdp peer needs root to create its test user";
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs an X display for the client's clipboard (scripts/with-xvfb)";
        {
            std::lock_guard lock(log_capture().mutex);
            log_capture().lines.clear();
        }
        logging::init_with(*logging::Filter::parse("info"), false, [](const std::string& line) {
            std::lock_guard lock(log_capture().mutex);
            log_capture().lines.push_back(line);
        });
        start({1280, 800});
    }

    void TearDown() override {
        rdp::clipboard::set_monitor_interval_ms(500);
        if (!window)
            return;
        if (HasFailure()) {
            std::lock_guard lock(log_capture().mutex);
            for (const auto& line : log_capture().lines)
                std::fprintf(stderr, "log: %s\n", line.c_str());
        }
        stop();
        g_server_display.clear();
        run_process({"/usr/bin/pkill", "-f", "xclip -selection clipboard -i"});
    }

    // Connects and waits for the first frame of the logged-in session.
    void connect(bool clipboard, const std::string& resolution) {
        window->connect_rdp(values(3, resolution, clipboard, false));
        ASSERT_TRUE(wait_answering([&] { return window->active_frame() != nullptr; }, 30000))
            << window->connection_error();
        ASSERT_TRUE(wait_answering([&] { return found_server_display(); }, 30000));
    }

    // The Xvnc session display exists once the login went through.
    bool found_server_display() {
        const std::string display = session_display();
        if (display.empty())
            return false;
        g_server_display = {{"DISPLAY", display}, {"XAUTHORITY", std::string("/home/norvaktest/.Xauthority")}};
        return server_screen_size().first > 0;
    }
};

} // namespace

TEST_F(XrdpE2E, ClipboardTextCrossesBothWaysWithoutEcho) {
    ASSERT_NO_FATAL_FAILURE(connect(true, "1024x768"));
    ASSERT_TRUE(wait_answering([&] { return log_capture().count("cliprdr: MonitorReady received") > 0; }, 20000));

    // Local to server. The server may fetch the text before the monitor's poll has seen the change: the
    // announcement comes when it does, and only then is the count below taken.
    const std::string local_text = "h\xC3\xA9llo w\xC3\xB6rld \xE2\x9C\x93";
    set_clipboard(local_text);
    EXPECT_TRUE(wait_answering([&] { return read_clipboard(g_server_display) == local_text; }, 20000))
        << "server holds: " << read_clipboard(g_server_display);
    ASSERT_TRUE(wait_answering([&] { return log_capture().count(kAnnounced) == 1; }, 5000))
        << log_capture().count(kAnnounced) << " announcements";

    // Server to local, and not announced back to the server.
    const std::string server_text = "from the server \xE2\x86\x92 here";
    const size_t announcements = log_capture().count(kAnnounced);
    set_clipboard(server_text, g_server_display);
    EXPECT_TRUE(wait_answering([&] { return read_clipboard() == server_text; }, 20000))
        << "local holds: " << read_clipboard();
    wait_answering([] { return false; }, 1500); // three polls of the monitor
    EXPECT_EQ(log_capture().count(kAnnounced), announcements);
}

// The user copies locally and then on the server while the window is busy: the server's announcement and
// text, and the monitor's polls, all wait for the window. The server's copy, the newer one, ends up on both
// sides, and nothing is announced back.
TEST_F(XrdpE2E, ClipboardCopyOnTheServerAfterALocalOneWins) {
    rdp::clipboard::set_monitor_interval_ms(100);
    ASSERT_NO_FATAL_FAILURE(connect(true, "1024x768"));
    ASSERT_TRUE(
        wait_answering([&] { return log_capture().count("cliprdr: MonitorReady received") > 0; }, 20000));
    wait_answering([] { return false; }, 500);
    const size_t announcements = log_capture().count(kAnnounced);

    const std::string older = "copied here first";
    const std::string newer = "then copied on the server";
    auto copy = [](const std::string& text, const std::map<std::string, std::optional<std::string>>& env) {
        run_process(
            {"/bin/sh", "-c", "printf %s \"$0\" | xclip -selection clipboard -i >/dev/null 2>&1", text}, env,
            10000);
    };
    std::thread user([&] {
        copy(older, {});
        copy(newer, g_server_display);
    });
    // The window's thread answers nothing meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    user.join();

    EXPECT_TRUE(wait_answering([&] { return read_clipboard() == newer; }, 20000))
        << "local holds: " << read_clipboard();
    wait_answering([] { return false; }, 1000); // ten polls of the monitor
    EXPECT_EQ(read_clipboard(g_server_display), newer);
    EXPECT_EQ(read_clipboard(), newer);
    EXPECT_EQ(log_capture().count(kAnnounced), announcements);
}

TEST_F(XrdpE2E, ClipboardOffLoadsNoChannel) {
    ASSERT_NO_FATAL_FAILURE(connect(false, "1024x768"));
    set_clipboard("stays here");
    wait_answering([] { return false; }, 1500);
    EXPECT_EQ(log_capture().count("cliprdr: channel connected"), 0u);
    EXPECT_NE(read_clipboard(g_server_display), "stays here");
}

TEST_F(XrdpE2E, AdaptiveDesktopFollowsTheView) {
    // 1280 x 800 physical at scale 1: the desktop asked for is 1000 x 800.
    ASSERT_NO_FATAL_FAILURE(connect(true, "Adaptive"));
    EXPECT_TRUE(wait_answering([&] { return server_screen_size() == std::pair(1000, 800); }, 20000))
        << server_screen_size().first << "x" << server_screen_size().second;

    // Let the server finish its own start-up resize first: xrdp drops a layout that arrives during one.
    ASSERT_TRUE(wait_answering([&] {
        auto frame = window->active_frame();
        return frame && frame->width == 1000 && frame->height == 800;
    }, 20000));
    wait_answering([] { return false; }, 1500);

    // The view settles on a new size: odd sides are made even, the server's screen follows.
    window->rdp_resize(901, 613);
    EXPECT_TRUE(wait_answering([&] { return server_screen_size() == std::pair(900, 612); }, 20000))
        << server_screen_size().first << "x" << server_screen_size().second;
}

// The server's Num Lock follows the local one from the start: with Num Lock on here before connecting,
// keypad 7 arrives as 7 on the session's display (as KP_Home without the synchronisation). Turned off here
// while the view had not the focus, the next focus makes the server's off too.
TEST_F(XrdpE2E, KeypadSevenWithNumLockOnArrivesAsSeven) {
    window->set_headless_lock_keys(LockKeys{true, false, false});
    ASSERT_NO_FATAL_FAILURE(connect(false, "1024x768"));
    const std::string xev_log = (home.path() / "xev.log").string();
    const int fd = open(xev_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    std::vector<std::string> env;
    for (const auto& [name, value] : g_server_display)
        env.push_back(name + "=" + value.value_or(""));
    ChildProcess xev({"xev", "-root", "-event", "keyboard"}, env, fd);
    close(fd);
    wait_answering([] { return false; }, 1000);
    auto keypad_seven = [&] {
        window->rdp_key_event(KeyPress{Qt::Key_7, "7", Qt::KeypadModifier}, true);
        window->rdp_key_event(KeyPress{Qt::Key_7, "7", Qt::KeypadModifier}, false);
    };
    // The keypad's events (the server may toggle its Num Lock with key events of its own).
    std::vector<std::string> seen;
    auto wait_for = [&](size_t count) {
        wait_answering(
            [&] {
                seen.clear();
                for (const auto& e : xev_key_events(slurp(xev_log)))
                    if (e.rfind("+KP_", 0) == 0 || e.rfind("-KP_", 0) == 0)
                        seen.push_back(e);
                return seen.size() >= count;
            },
            10000);
    };
    keypad_seven();
    wait_for(2);
    EXPECT_EQ(seen, (std::vector<std::string>{"+KP_7", "-KP_7"})) << slurp(xev_log);

    window->set_headless_lock_keys(LockKeys{false, false, false});
    window->rdp_focus_in();
    keypad_seven();
    wait_for(4);
    EXPECT_EQ(seen, (std::vector<std::string>{"+KP_7", "-KP_7", "+KP_Home", "-KP_Home"})) << slurp(xev_log);
}

// In the real window the session view reports its settled size while the new tab still connects (xrdp's
// log-in takes seconds): the first desktop already has that size, with no resize by the user.
TEST_F(XrdpE2E, AdaptiveFirstDesktopHasTheSettledViewSize) {
    keep_gl_driver_loaded();
    auto created = MainWindow::create();
    ASSERT_TRUE(created) << created.error().describe();
    MainWindowPtr shown = created.value();
    Controller real{shown->weak(), nullptr, std::make_shared<SessionRegistries>()};
    connect_remaining_handlers(*shown, real);
    shown->on_certificate_response(on_certificate_response);
    shown->set_selected_name("xrdp");
    prompt_window() = shown->weak();
    shown->window()->show();
    ASSERT_TRUE(wait_until([&] { return shown->window()->isExposed(); }, 10000));
    auto answering = [&](const std::function<bool()>& condition, int timeout_ms) {
        return wait_until([&] {
            if (shown->cert_dialog_visible()) {
                shown->set_cert_dialog_visible(false);
                shown->certificate_response(2);
            }
            return condition();
        }, timeout_ms);
    };

    shown->connect_rdp(values(3, "Adaptive", false, false));
    ASSERT_TRUE(answering([&] { return shown->active_frame() != nullptr; }, 30000)) << shown->connection_error();
    ASSERT_TRUE(answering([&] { return found_server_display(); }, 30000));

    QQuickItem* section = find_named(shown->window()->contentItem(), "session_section");
    ASSERT_TRUE(section);
    auto* view = qobject_cast<QQuickItem*>(section->property("item").value<QObject*>());
    ASSERT_TRUE(view);
    const double scale = shown->scale_factor();
    const int width = int(std::lround(view->width() * scale)) & ~1;
    const int height = int(std::lround(view->height() * scale)) & ~1;
    ASSERT_GT(width, 0);
    // What the connect asked for at first (the window less the sidebar) is not the view's size.
    ASSERT_NE(std::pair(width, height), std::pair(800, 700));
    EXPECT_TRUE(answering([&] { return server_screen_size() == std::pair(width, height); }, 20000))
        << server_screen_size().first << "x" << server_screen_size().second << ", view " << width << "x" << height;
    EXPECT_EQ(log_capture().count("rdp_resize: view"), 1u);

    for (const auto& tab : std::vector<ConnectionTab>(shown->tabs()))
        shown->close_tab(tab.id);
    EXPECT_TRUE(answering([&] {
        std::lock_guard lock(real.sessions->stop_flags->mutex);
        return real.sessions->stop_flags->flags.empty();
    }, 20000));
    prompt_window() = window->weak();
}

TEST_F(XrdpE2E, FixedResolutionSendsNoLayout) {
    ASSERT_NO_FATAL_FAILURE(connect(true, "1024x768"));
    window->rdp_resize(900, 600);
    wait_answering([] { return false; }, 2000);
    EXPECT_EQ(server_screen_size(), std::pair(1024, 768));
}
