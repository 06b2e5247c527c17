// Sessions end to end: the connect handler, the session thread and frame delivery against FreeRDP's
// shadow server on loopback, driven through a headless main window.
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "session_fixture.h"

namespace {

// Drives whole connections through the window's own calls and checks what a user would see: tabs,
// the active frame, the certificate dialog and the error text. Where a picture matters, an X
// display is painted, shared by a shadow server and compared with the window's frame. Results come
// from session threads, so they are polled for with a timeout. wait_answering also answers
// certificate prompts on the way, while plain wait_until leaves the dialog up for tests that
// inspect it. Each test has its own window, so its tab ids count from 1.
class FramesE2E : public SessionE2E, public ::testing::WithParamInterface<bool> {};

TEST_P(FramesE2E, RemoteScreenReachesTheWindowExactly) {
    Xvfb x;
    ASSERT_TRUE(x.ok());
    ASSERT_EQ(x.run({"xsetroot", "-mod", "7", "5", "-fg", "#ff8010", "-bg", "#1040c0"}), 0);
    ShadowServer server(x, home.path() / "shadow",
                        {.codec = GetParam() ? ServerCodec::Planar : ServerCodec::Bitmaps});
    ASSERT_TRUE(server.ok());

    window->connect_rdp(values(server.port()));
    ASSERT_EQ(window->tabs().size(), 1u);
    EXPECT_EQ(window->tabs()[0], (ConnectionTab{"Shadow", 1, 7, TabState::Connecting, {}}));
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

// One row of the failure table. The strings are std::string so that a value can carry a null byte,
// and nla counts only when start_server is true.
struct FailureCase {
    const char* name;
    std::string address;
    std::string user;
    std::string password;
    bool start_server;
    bool nla;
    std::string expected;
};

// Without this, GoogleTest would print a failing parameter as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FailureE2E : public SessionE2E, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureE2E, FailingSessionRemovesItsTabAndShowsText) {
    const auto& c = GetParam();
    Xvfb x;
    ASSERT_TRUE(x.ok());
    std::optional<ShadowServer> server;
    // Stays in use when no server is started, so the closed-port row dials a port that was just
    // free.
    uint16_t port = free_tcp_port();
    if (c.start_server) {
        ShadowOptions options;
        if (c.nla) {
            // The account exists with the password "secret", so the row that sends "wrong" fails
            // on the password and not on an unknown user.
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
    // Even a row with rejected input gets its tab first, so the failure has one to remove.
    ASSERT_EQ(window->tabs().size(), 1u);
    // NLA runs inside TLS, so a certificate prompt may have to be answered before the credentials
    // are judged.
    ASSERT_TRUE(wait_answering([&] { return !window->connection_error().empty(); }, 30000));
    EXPECT_EQ(window->connection_error(), c.expected);
    EXPECT_TRUE(window->tabs().empty());
    EXPECT_EQ(window->active_tab(), -1);
    EXPECT_FALSE(window->connecting());
    EXPECT_TRUE(wait_until([&] { return session_ended(1); }, 10000));
}

const std::string kAuthFailed = "Authentication failed. Please check your username and password and try again.";

// The user name is built with an explicit length of 5, because the plain literal would stop at the
// null byte and pass as "te".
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

// Counterpart of the WrongPassword row: the same account with only the password differing.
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
    // The port stays zero, so bind lets the kernel pick a free one; getsockname then writes it
    // back into addr in network byte order.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    socklen_t len = sizeof(addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    listen(fd, 4);
    std::thread dropper([fd] {
        // Two rounds leave room for a second connection attempt by the client.
        for (int i = 0; i < 2; ++i) {
            const int peer = accept(fd, nullptr, nullptr);
            if (peer < 0)
                return;
            // The read waits for the client's first bytes, so the close comes after the client has
            // begun to talk.
            char buffer[256];
            (void)read(peer, buffer, sizeof(buffer));
            close(peer);
        }
    });
    window->connect_rdp(values(ntohs(addr.sin_port)));
    ASSERT_TRUE(wait_answering([&] { return !window->connection_error().empty(); }, 30000));
    EXPECT_TRUE(window->tabs().empty());
    // On Linux this wakes a thread still blocked in accept, which then fails and ends the loop.
    // Closing the descriptor alone would not, and join could wait forever.
    shutdown(fd, SHUT_RDWR);
    close(fd);
    dropper.join();
}

TEST_F(SessionE2E, TwoTabsKeepTheirOwnFrames) {
    Xvfb x1, x2;
    ASSERT_TRUE(x1.ok() && x2.ok());
    // Different colours per display make a frame delivered to the wrong tab fail the comparison.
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
    // Ids are not reused: tab 1 is closed, yet the new tab gets 3.
    ASSERT_EQ(window->active_tab(), 3);
    ASSERT_TRUE(wait_answering([&] { return frame_matches(x1); }, 20000));
    window->close_tab(3);
    // Closing the shown tab does not bring another forward, although tab 2 is still open.
    EXPECT_EQ(window->active_frame(), nullptr);
    window->switch_tab(2);
    ASSERT_NE(window->active_frame(), nullptr); // its last frame at once
    // A colour not used before shows that new frames arrive, not just the kept one.
    ASSERT_EQ(x2.run({"xsetroot", "-solid", "#808000"}), 0);
    EXPECT_TRUE(wait_answering([&] { return frame_matches(x2); }, 10000));
}

TEST_F(SessionE2E, InputReachesTheServerAndResizeWaitsForDisplayControl) {
    Xvfb x;
    ASSERT_TRUE(x.ok());
    ShadowServer server(x, home.path() / "shadow");
    ASSERT_TRUE(server.ok());
    window->connect_rdp(values(server.port()));
    ASSERT_TRUE(wait_answering([&] { return window->active_frame() != nullptr; }, 20000)) << window->connection_error();

    struct Move {
        uint16_t x, y;
    };
    for (const Move m : {Move{100, 200}, Move{640, 480}, Move{3, 5}}) {
        // Sent straight to the engine, so these are desktop coordinates, without the window's
        // mapping from view to desktop.
        rdp::send_to_active_tab(*controller.sessions->engine,
                                rdp::RdpInputEvent::mouse(0x0800 /* PTR_FLAGS_MOVE */, m.x, m.y));
        // The trailing space ends the number: "x:3 y:5 " does not match a pointer at y:50.
        const std::string expected = "x:" + std::to_string(m.x) + " y:" + std::to_string(m.y) + " ";
        // Each poll asks the X display itself, so the move must have passed through the server.
        EXPECT_TRUE(wait_until([&] {
            auto r = run_process({"/usr/bin/xdotool", "getmouselocation"}, {{"DISPLAY", x.display()}});
            return r.out.rfind(expected, 0) == 0;
        }, 10000)) << expected;
    }
    // The shadow server has no display control: the size is kept for when the channel connects.
    rdp::send_to_active_tab(*controller.sessions->engine, rdp::RdpInputEvent::resize(1365, 767));
    EXPECT_TRUE(wait_until([&] {
        return log_capture().contains(
            "disp: resize to 1365x767 deferred — display-control channel not connected yet (tab 1)");
    }, 10000));
}

TEST_F(SessionE2E, PinnedCertificateIsTrustedUntilItChanges) {
    Xvfb x;
    ASSERT_TRUE(x.ok());
    std::optional<ShadowServer> server;
    server.emplace(x, home.path() / "shadow-a");
    ASSERT_TRUE(server->ok());
    // Kept because the server object is replaced later, and its successor must listen on the same
    // port to be measured against the pinned certificate.
    const uint16_t port = server->port();

    // Accept and pin.
    window->connect_rdp(values(port));
    // Answer 1 pins the certificate; with the default 2 the next connection would ask again.
    ASSERT_TRUE(wait_answering([&] { return window->active_frame() != nullptr; }, 20000, 1)) << window->connection_error();
    EXPECT_EQ(prompts, 1);
    window->close_tab(1);
    ASSERT_TRUE(wait_until([&] { return session_ended(1); }, 10000));

    // The pinned certificate passes without a prompt.
    window->connect_rdp(values(port));
    ASSERT_TRUE(wait_answering([&] { return window->active_frame() != nullptr; }, 20000)) << window->connection_error();
    // A prompt would have been answered silently by wait_answering, so only the unchanged count
    // proves that none came.
    EXPECT_EQ(prompts, 1);
    window->close_tab(2);
    ASSERT_TRUE(wait_until([&] { return session_ended(2); }, 10000));

    // The server comes back on the same port with a new certificate: asked again, as changed; cancelled.
    server.reset();
    server.emplace(x, home.path() / "shadow-b", ShadowOptions{.port = port});
    ASSERT_TRUE(server->ok());
    window->connect_rdp(values(port));
    // Plain wait_until, so that the dialog stays up and its changed state can be read before the
    // answer.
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
