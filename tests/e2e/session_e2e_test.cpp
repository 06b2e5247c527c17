// Sessions end to end: the connect handler, the session thread and frame delivery against FreeRDP's
// shadow server on loopback, driven through a headless main window.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "log.h"
#include "main/certificate_handlers.h"
#include "main/controller.h"
#include "rdp/addins.h"
#include "rdp/input_events.h"
#include "support/event_loop.h"
#include "support/rdp_peers.h"
#include "support/temp_home.h"

namespace {

struct LogCapture {
    std::mutex mutex;
    std::vector<std::string> lines;
    bool contains(const std::string& text) {
        std::lock_guard lock(mutex);
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
};

LogCapture& log_capture() {
    static auto* capture = new LogCapture();
    return *capture;
}

// The window the certificate prompts of the running test go to.
struct PromptTarget {
    std::mutex mutex;
    WeakWindow window;
};
PromptTarget& prompt_target() {
    static auto* target = new PromptTarget();
    return *target;
}

class SessionE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        static std::once_flag once;
        std::call_once(once, [] {
            tofu::set_prompt_handler([](const tofu::CertPrompt& prompt) {
                WeakWindow target;
                {
                    std::lock_guard lock(prompt_target().mutex);
                    target = prompt_target().window;
                }
                return prompt_certificate_trust(target, prompt);
            });
        });
        logging::init_with(logging::Filter(), false, [](const std::string& line) {
            std::lock_guard lock(log_capture().mutex);
            log_capture().lines.push_back(line);
        });
        {
            std::lock_guard lock(log_capture().mutex);
            log_capture().lines.clear();
        }
        rdp::init_bundled_addins(NORVAK_ADDIN_BUILD_DIR);
        rdp::ACTIVE_TAB_ID.store(-1);
        window = MainWindow::create_headless({1000, 700}, 1.0);
        controller = Controller{window->weak(), nullptr, std::make_shared<SessionRegistries>()};
        connect_remaining_handlers(*window, controller);
        window->on_certificate_response(on_certificate_response);
        window->set_selected_name("Shadow");
        std::lock_guard lock(prompt_target().mutex);
        prompt_target().window = window->weak();
    }
    void TearDown() override {
        if (HasFailure()) {
            std::lock_guard lock(log_capture().mutex);
            for (const auto& line : log_capture().lines)
                std::fprintf(stderr, "log: %s\n", line.c_str());
        }
        // Close whatever is still open and let the sessions end before the window goes.
        for (const auto& tab : std::vector<ConnectionTab>(window->tabs()))
            window->close_tab(tab.id);
        (void)wait_answering([&] {
            std::lock_guard lock(controller.sessions->stop_flags->mutex);
            return controller.sessions->stop_flags->flags.empty();
        }, 20000, 0);
    }

    // Waits for `condition`, answering every certificate prompt with `answer` as the dialog would.
    bool wait_answering(const std::function<bool()>& condition, int timeout_ms, int answer = 2) {
        return wait_until([&] {
            if (window->cert_dialog_visible()) {
                ++prompts;
                window->set_cert_dialog_visible(false);
                window->certificate_response(answer);
            }
            return condition();
        }, timeout_ms);
    }

    ConnectionValues values(uint16_t port, const std::string& user = "test", const std::string& password = "secret") {
        ConnectionValues v;
        v.id = 7;
        v.address = "127.0.0.1";
        v.port = std::to_string(port);
        v.username = user;
        v.password = password;
        v.resolution = "1024x768";
        v.clipboard = true;
        v.audio = false;
        v.security_protocol = "Auto";
        v.quality = "Best";
        return v;
    }

    // The window's frame equals the X screen, pixel for pixel.
    bool frame_matches(const Xvfb& x) {
        auto frame = window->active_frame();
        if (!frame)
            return false;
        auto rgb = x.root_rgb();
        if (rgb.size() != size_t(frame->width) * frame->height * 3)
            return false;
        for (size_t i = 0, n = size_t(frame->width) * frame->height; i < n; ++i)
            if (frame->pixels[i * 4] != rgb[i * 3] || frame->pixels[i * 4 + 1] != rgb[i * 3 + 1] ||
                frame->pixels[i * 4 + 2] != rgb[i * 3 + 2] || frame->pixels[i * 4 + 3] != 255)
                return false;
        return true;
    }

    bool session_ended(int tab) {
        std::lock_guard lock(controller.sessions->stop_flags->mutex);
        return !controller.sessions->stop_flags->flags.contains(static_cast<TabId>(tab));
    }

    TempHome home;
    int prompts = 0;
    MainWindowPtr window;
    Controller controller;
};

class FramesE2E : public SessionE2E, public ::testing::WithParamInterface<bool> {};

TEST_P(FramesE2E, RemoteScreenReachesTheWindowExactly) {
    Xvfb x;
    ASSERT_TRUE(x.ok());
    ASSERT_EQ(x.run({"xsetroot", "-mod", "7", "5", "-fg", "#ff8010", "-bg", "#1040c0"}), 0);
    ShadowServer server(x, home.path() / "shadow", {.graphics_pipeline = GetParam()});
    ASSERT_TRUE(server.ok());

    window->connect_rdp(values(server.port()));
    ASSERT_EQ(window->tabs().size(), 1u);
    EXPECT_EQ(window->tabs()[0], (ConnectionTab{"Shadow", 1}));
    EXPECT_EQ(window->active_tab(), 1);
    EXPECT_TRUE(window->connecting());

    // A certificate never seen before is put to the user.
    ASSERT_TRUE(wait_until([&] { return window->cert_dialog_visible(); }, 20000)) << window->connection_error();
    EXPECT_EQ(window->cert_changed(), false);
    EXPECT_NE(window->cert_host().find("127.0.0.1"), std::string::npos);
    EXPECT_EQ(window->cert_fingerprint().size(), 95u); // SHA-256 as colon-separated hex
    EXPECT_TRUE(window->connecting());
    window->set_cert_dialog_visible(false);
    window->certificate_response(2);

    ASSERT_TRUE(wait_until([&] { return window->active_frame() != nullptr; }, 20000)) << window->connection_error();
    EXPECT_FALSE(window->connecting());
    EXPECT_TRUE(wait_until([&] { return frame_matches(x); }, 10000));
    EXPECT_EQ(log_capture().contains("rdpgfx: graphics pipeline set up (tab 1)"), GetParam());

    // The screen changes: the change arrives too.
    ASSERT_EQ(x.run({"xsetroot", "-solid", "#20a050"}), 0);
    EXPECT_TRUE(wait_until([&] { return frame_matches(x); }, 10000));

    window->close_tab(1);
    EXPECT_TRUE(window->tabs().empty());
    EXPECT_EQ(window->active_tab(), -1);
    EXPECT_EQ(window->active_frame(), nullptr);
    ASSERT_TRUE(wait_until([&] { return session_ended(1); }, 10000));
    EXPECT_TRUE(log_capture().contains("Tab 1 disconnected cleanly."));
}

INSTANTIATE_TEST_SUITE_P(Pipeline, FramesE2E, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "GraphicsPipeline" : "NoGraphicsPipeline"; });

struct FailureCase {
    const char* name;
    std::string address;
    std::string user;
    std::string password;
    bool start_server;
    bool nla;
    std::string expected;
};

class FailureE2E : public SessionE2E, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureE2E, FailingSessionRemovesItsTabAndShowsText) {
    const auto& c = GetParam();
    Xvfb x;
    ASSERT_TRUE(x.ok());
    std::optional<ShadowServer> server;
    uint16_t port = free_tcp_port();
    if (c.start_server) {
        ShadowOptions options;
        if (c.nla) {
            ASSERT_TRUE(write_sam_file(home.path() / "sam", "test", "secret"));
            options.sam_file = (home.path() / "sam").string();
        }
        server.emplace(x, home.path() / "shadow", options);
        ASSERT_TRUE(server->ok());
        port = server->port();
    }
    auto v = values(port, c.user, c.password);
    v.address = c.address;
    window->connect_rdp(v);
    ASSERT_EQ(window->tabs().size(), 1u);
    ASSERT_TRUE(wait_answering([&] { return !window->connection_error().empty(); }, 30000));
    EXPECT_EQ(window->connection_error(), c.expected);
    EXPECT_TRUE(window->tabs().empty());
    EXPECT_EQ(window->active_tab(), -1);
    EXPECT_FALSE(window->connecting());
    EXPECT_TRUE(wait_until([&] { return session_ended(1); }, 10000));
}

const std::string kAuthFailed = "Authentication failed. Please check your username and password and try again.";

INSTANTIATE_TEST_SUITE_P(
    Cases, FailureE2E,
    ::testing::Values(
        FailureCase{"ClosedPort", "127.0.0.1", "test", "secret", false, false,
                    "Could not reach the remote server. Verify the address, port, and your network server status."},
        FailureCase{"WrongPassword", "127.0.0.1", "test", "wrong", true, true, kAuthFailed},
        FailureCase{"LongAddress", std::string(5000, 'a'), "test", "secret", false, false,
                    "Invalid connection settings: Input exceeds the maximum allowed length."},
        FailureCase{"NulInUserName", "127.0.0.1", std::string("te\0st", 5), "secret", false, false,
                    "Invalid connection settings: Input contains invalid null bytes."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionE2E, NlaWithTheRightPasswordConnects) {
    Xvfb x;
    ASSERT_TRUE(x.ok());
    ASSERT_TRUE(write_sam_file(home.path() / "sam", "test", "secret"));
    ShadowServer server(x, home.path() / "shadow", {.sam_file = (home.path() / "sam").string()});
    ASSERT_TRUE(server.ok());
    window->connect_rdp(values(server.port()));
    ASSERT_TRUE(wait_answering([&] { return window->active_frame() != nullptr; }, 20000)) << window->connection_error();
    EXPECT_FALSE(window->connecting());
    EXPECT_EQ(window->connection_error(), "");
}

// A peer that accepts the connection and drops it at once, in the middle of the handshake.
TEST_F(SessionE2E, ServerDroppingTheHandshakeGivesAText) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    socklen_t len = sizeof(addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    listen(fd, 4);
    std::thread dropper([fd] {
        for (int i = 0; i < 2; ++i) {
            const int peer = accept(fd, nullptr, nullptr);
            if (peer < 0)
                return;
            char buffer[256];
            (void)read(peer, buffer, sizeof(buffer));
            close(peer);
        }
    });
    window->connect_rdp(values(ntohs(addr.sin_port)));
    ASSERT_TRUE(wait_answering([&] { return !window->connection_error().empty(); }, 30000));
    EXPECT_TRUE(window->tabs().empty());
    shutdown(fd, SHUT_RDWR);
    close(fd);
    dropper.join();
}

TEST_F(SessionE2E, TwoTabsKeepTheirOwnFrames) {
    Xvfb x1, x2;
    ASSERT_TRUE(x1.ok() && x2.ok());
    ASSERT_EQ(x1.run({"xsetroot", "-solid", "#ff0000"}), 0);
    ASSERT_EQ(x2.run({"xsetroot", "-solid", "#0000ff"}), 0);
    ShadowServer s1(x1, home.path() / "shadow1"), s2(x2, home.path() / "shadow2");
    ASSERT_TRUE(s1.ok() && s2.ok());

    window->connect_rdp(values(s1.port()));
    ASSERT_TRUE(wait_answering([&] { return frame_matches(x1); }, 20000)) << window->connection_error();
    window->connect_rdp(values(s2.port()));
    ASSERT_EQ(window->active_tab(), 2);
    ASSERT_TRUE(wait_answering([&] { return frame_matches(x2); }, 20000)) << window->connection_error();

    // Closing the tab that is not shown leaves the shown one's frames flowing.
    window->close_tab(1);
    ASSERT_TRUE(wait_answering([&] { return session_ended(1); }, 10000));
    EXPECT_EQ(window->active_tab(), 2);
    ASSERT_EQ(x2.run({"xsetroot", "-solid", "#00ff00"}), 0);
    EXPECT_TRUE(wait_answering([&] { return frame_matches(x2); }, 10000));

    // A third tab; closing the shown one, then switching back brings that tab's frames back.
    window->connect_rdp(values(s1.port()));
    ASSERT_EQ(window->active_tab(), 3);
    ASSERT_TRUE(wait_answering([&] { return frame_matches(x1); }, 20000));
    window->close_tab(3);
    EXPECT_EQ(window->active_frame(), nullptr);
    window->switch_tab(2);
    ASSERT_NE(window->active_frame(), nullptr); // its last frame at once
    ASSERT_EQ(x2.run({"xsetroot", "-solid", "#808000"}), 0);
    EXPECT_TRUE(wait_answering([&] { return frame_matches(x2); }, 10000));
}

TEST_F(SessionE2E, PinnedCertificateIsTrustedUntilItChanges) {
    Xvfb x;
    ASSERT_TRUE(x.ok());
    std::optional<ShadowServer> server;
    server.emplace(x, home.path() / "shadow-a");
    ASSERT_TRUE(server->ok());
    const uint16_t port = server->port();

    // Accept and pin.
    window->connect_rdp(values(port));
    ASSERT_TRUE(wait_answering([&] { return window->active_frame() != nullptr; }, 20000, 1)) << window->connection_error();
    EXPECT_EQ(prompts, 1);
    window->close_tab(1);
    ASSERT_TRUE(wait_until([&] { return session_ended(1); }, 10000));

    // The pinned certificate passes without a prompt.
    window->connect_rdp(values(port));
    ASSERT_TRUE(wait_answering([&] { return window->active_frame() != nullptr; }, 20000)) << window->connection_error();
    EXPECT_EQ(prompts, 1);
    window->close_tab(2);
    ASSERT_TRUE(wait_until([&] { return session_ended(2); }, 10000));

    // The server comes back on the same port with a new certificate: asked again, as changed; cancelled.
    server.reset();
    server.emplace(x, home.path() / "shadow-b", ShadowOptions{.port = port});
    ASSERT_TRUE(server->ok());
    window->connect_rdp(values(port));
    ASSERT_TRUE(wait_until([&] { return window->cert_dialog_visible(); }, 20000)) << window->connection_error();
    EXPECT_TRUE(window->cert_changed());
    window->set_cert_dialog_visible(false);
    window->certificate_response(0);
    ASSERT_TRUE(wait_until([&] { return !window->connection_error().empty(); }, 20000));
    EXPECT_EQ(window->connection_error(), "Connection cancelled: the certificate presented by 127.0.0.1 was not trusted.");
    EXPECT_TRUE(window->tabs().empty());
    EXPECT_EQ(window->active_tab(), -1);
    EXPECT_FALSE(window->connecting());
}

} // namespace
