// How sessions end, end to end against real servers on loopback: a server that goes away, a listener that
// never answers, tabs closed while connecting or asking about a certificate, many sessions in a row, two
// tabs with desktops of different sizes, and the security protocol the user chose.
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "rdp/session.h"
#include "rdp/session_errors.h"
#include "running_program.h"
#include "session_fixture.h"
#include "support/background_process.h"
#include "support/process_counts.h"
#include "text.h"

namespace {

// Sockets of this process connected to 127.0.0.1:`port`.
int sockets_to(uint16_t port) {
    std::set<std::string> inodes;
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    std::getline(tcp, line); // the header
    while (std::getline(tcp, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
            inode;
        if (remote.size() > 9 && std::stoul(remote.substr(9), nullptr, 16) == port && inode != "0")
            inodes.insert(inode);
    }
    int n = 0;
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
        if (target.rfind("socket:[", 0) == 0 && inodes.contains(target.substr(8, target.size() - 9)))
            ++n;
    }
    return n;
}

// A peer that takes the connection and then says nothing, ever.
std::unique_ptr<BackgroundProcess> silent_listener() {
    return std::make_unique<BackgroundProcess>(
        std::vector<std::string>{"/usr/bin/python3", "-c",
                                 "import socket, time\n"
                                 "s = socket.socket()\n"
                                 "s.bind(('127.0.0.1', 0))\n"
                                 "s.listen(8)\n"
                                 "print('PORT %d' % s.getsockname()[1], flush=True)\n"
                                 "held = []\n"
                                 "while True:\n"
                                 "    held.append(s.accept())\n"});
}

// Where the pointer is on an X display, from xdotool.
std::pair<int, int> pointer_on(const Xvfb& x) {
    auto r = run_process({"/usr/bin/xdotool", "getmouselocation"}, {{"DISPLAY", x.display()}});
    std::smatch m;
    if (!std::regex_search(r.out, m, std::regex(R"(x:(\d+) y:(\d+))")))
        return {-1, -1};
    return {std::stoi(m[1]), std::stoi(m[2])};
}

TEST_F(SessionE2E, ServerGoneMidSessionIsReportedAndTheAppGoesOn) {
    Xvfb x;
    ASSERT_TRUE(x.ok());
    std::optional<ShadowServer> server;
    server.emplace(x, home.path() / "shadow");
    ASSERT_TRUE(server->ok());
    window->connect_rdp(values(server->port()));
    ASSERT_TRUE(wait_answering([&] { return window->active_frame() != nullptr; }, 20000))
        << window->connection_error();
    EXPECT_FALSE(window->connecting());

    EXPECT_EQ(window->tabs()[0].state, TabState::Connected);

    server.reset(); // the server goes away in the middle of the session
    ASSERT_TRUE(wait_until([&] { return !window->connection_error().empty(); }, 10000));
    EXPECT_EQ(window->connection_error_title(), "Session ended");
    EXPECT_EQ(window->connection_error(),
              "The session \"Shadow\" ended. The network connection to the remote server was lost.");
    EXPECT_EQ(window->tabs()[0].state, TabState::Ended);
    EXPECT_EQ(window->tabs()[0].end_reason, "The network connection to the remote server was lost.");
    EXPECT_TRUE(log_capture().contains("Tab 1 lost its connection"));
    EXPECT_FALSE(log_capture().contains("Tab 1 disconnected cleanly."));
    EXPECT_FALSE(window->connecting());
    // The tab stays with its last picture until the user closes it.
    EXPECT_EQ(window->tabs().size(), 1u);
    EXPECT_EQ(window->active_tab(), 1);
    EXPECT_NE(window->active_frame(), nullptr);
    EXPECT_TRUE(wait_until([&] { return session_ended(1); }, 5000));

    // The dialog is closed; a new connection works.
    window->set_connection_error("");
    ShadowServer next(x, home.path() / "shadow-next");
    ASSERT_TRUE(next.ok());
    window->connect_rdp(values(next.port()));
    EXPECT_EQ(window->active_tab(), 2);
    EXPECT_TRUE(wait_answering([&] { return window->active_frame() != nullptr; }, 20000))
        << window->connection_error();
    EXPECT_EQ(window->connection_error(), "");
    window->close_tab(1);
    EXPECT_EQ(window->tabs().size(), 1u);
}

// Twenty tabs open on one server, which then goes away: every tab is marked ended with its reason, and the
// one dialog accounts for all twenty instead of showing the last report alone.
TEST_F(SessionE2E, TwentyTabsLostTogetherAreEachMarkedEnded) {
    Xvfb x(640, 480);
    ASSERT_TRUE(x.ok());
    std::optional<ShadowServer> server;
    server.emplace(x, home.path() / "shadow");
    ASSERT_TRUE(server->ok());
    constexpr size_t kTabs = 20;
    auto all_in = [&](TabState state) {
        const auto& tabs = window->tabs();
        return tabs.size() == kTabs && std::all_of(tabs.begin(), tabs.end(),
                                                   [&](const ConnectionTab& t) { return t.state == state; });
    };
    for (size_t i = 0; i < kTabs; ++i) {
        window->connect_rdp(values(server->port()));
        // The first certificate is pinned: the later sessions are not asked.
        ASSERT_TRUE(
            wait_answering([&] { return window->tabs().back().state != TabState::Connecting; }, 30000, 1))
            << "tab " << i + 1 << ": " << window->connection_error();
    }
    ASSERT_TRUE(all_in(TabState::Connected)) << window->connection_error();
    EXPECT_EQ(window->connection_error(), "");

    server.reset();
    const std::string lost = "The network connection to the remote server was lost.";
    ASSERT_TRUE(wait_until([&] { return all_in(TabState::Ended); }, 30000));
    for (const auto& tab : window->tabs())
        EXPECT_EQ(tab.end_reason, lost) << "tab " << tab.id;
    EXPECT_FALSE(window->connecting());
    EXPECT_EQ(window->connection_error_title(), "20 sessions ended");
    EXPECT_EQ(window->connection_error(), "\"Shadow\" (20 tabs): " + lost);
    EXPECT_TRUE(wait_until(
        [&] {
            std::lock_guard lock(controller.sessions->stop_flags->mutex);
            return controller.sessions->stop_flags->flags.empty();
        },
        10000));
}

// Closing a tab ends its session at once, whatever it waits for: a peer that never answers, or the user's
// answer about a certificate. Nothing of the session is left after a second, and nothing is said about it.
struct ClosedWhile {
    const char* name;
    bool certificate_prompt;
};
void PrintTo(const ClosedWhile& c, std::ostream* os) {
    *os << c.name;
}
class ClosedWhileConnecting : public SessionE2E, public ::testing::WithParamInterface<ClosedWhile> {};

TEST_P(ClosedWhileConnecting, TabClosedEndsItsSessionAtOnce) {
    Xvfb x;
    ASSERT_TRUE(x.ok());
    std::optional<ShadowServer> server;
    std::unique_ptr<BackgroundProcess> listener;
    uint16_t port = 0;
    if (GetParam().certificate_prompt) {
        server.emplace(x, home.path() / "shadow");
        ASSERT_TRUE(server->ok());
        port = server->port();
    } else {
        listener = silent_listener();
        ASSERT_NE(listener->port(), 0);
        port = static_cast<uint16_t>(listener->port());
    }
    const int threads_before = threads();
    const int descriptors_before = session_kind_descriptors();

    window->connect_rdp(values(port));
    if (GetParam().certificate_prompt)
        ASSERT_TRUE(wait_until([&] { return window->cert_dialog_visible(); }, 20000))
            << window->connection_error();
    else
        ASSERT_TRUE(wait_until([&] { return sockets_to(port) == 1; }, 10000));
    EXPECT_GT(threads(), threads_before);

    window->close_tab(1);
    EXPECT_TRUE(window->tabs().empty());
    EXPECT_TRUE(wait_until(
        [&] {
            return session_ended(1) && sockets_to(port) == 0 && threads() <= threads_before &&
                   session_kind_descriptors() <= descriptors_before;
        },
        1000))
        << "threads " << threads() << " (before " << threads_before << "), descriptors "
        << session_kind_descriptors() << " (before " << descriptors_before << "), sockets "
        << sockets_to(port);
    EXPECT_TRUE(log_capture().contains("Tab 1 closed while connecting: the attempt was cancelled."));

    // Nothing is reported for the closed tab, and no certificate dialog is left up.
    wait_until([] { return false; }, 1500);
    EXPECT_EQ(window->connection_error(), "");
    EXPECT_FALSE(window->cert_dialog_visible());

    if (GetParam().certificate_prompt) {
        // The trust store is free again: the next session is asked at once.
        window->connect_rdp(values(port));
        EXPECT_TRUE(wait_until([&] { return window->cert_dialog_visible(); }, 10000))
            << window->connection_error();
    }
}

INSTANTIATE_TEST_SUITE_P(Waits, ClosedWhileConnecting,
                         ::testing::Values(ClosedWhile{"SilentPeer", false},
                                           ClosedWhile{"CertificatePrompt", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionE2E, ConnectWithoutProgressEndsWithinItsBound) {
    auto listener = silent_listener();
    ASSERT_NE(listener->port(), 0);
    window->connect_rdp(values(static_cast<uint16_t>(listener->port())));
    const int bound_ms = static_cast<int>(std::chrono::milliseconds(rdp::kConnectBound).count());
    ASSERT_TRUE(wait_until([&] { return !window->connection_error().empty(); }, bound_ms + 10000));
    EXPECT_EQ(window->connection_error(), rdp::connect_timeout_text(rdp::kConnectBound));
    EXPECT_TRUE(window->tabs().empty());
    EXPECT_FALSE(window->connecting());
    EXPECT_TRUE(wait_until([&] { return session_ended(1); }, 5000));
}

// Sessions give back what they took: descriptors and threads return to what one session left, and memory
// does not grow with every session; with planar and with the server's defaults (H.264, whose decoders and
// colour-conversion pools come and go with every session).
class ManySessions : public SessionE2E, public ::testing::WithParamInterface<ServerCodec> {};

TEST_P(ManySessions, InARowGiveBackWhatTheyTook) {
    Xvfb x(640, 480);
    ASSERT_TRUE(x.ok());
    ShadowServer server(x, home.path() / "shadow", {.codec = GetParam()});
    ASSERT_TRUE(server.ok());
    int first_threads = 0, first_descriptors = 0;
    size_t first_resident = 0;
    for (int tab = 1; tab <= 20; ++tab) {
        window->connect_rdp(values(server.port()));
        // The first certificate is pinned: the later sessions are not asked.
        ASSERT_TRUE(wait_answering([&] { return window->active_frame() != nullptr; }, 20000, 1))
            << "session " << tab << ": " << window->connection_error();
        window->close_tab(tab);
        ASSERT_TRUE(wait_until([&] { return session_ended(tab); }, 10000)) << "session " << tab;
        if (tab == 1) {
            wait_until([] { return false; }, 300);
            first_threads = threads();
            first_descriptors = descriptors();
            first_resident = resident_bytes();
        }
    }
    EXPECT_EQ(prompts, 1);
    EXPECT_TRUE(
        wait_until([&] { return threads() <= first_threads && descriptors() <= first_descriptors; }, 5000))
        << "threads " << threads() << " (first " << first_threads << "), descriptors " << descriptors()
        << " (first " << first_descriptors << ")";
    std::printf("after 20 sessions: threads %d (first %d), descriptors %d (first %d), resident %+lld KiB\n",
                threads(), first_threads, descriptors(), first_descriptors,
                (static_cast<long long>(resident_bytes()) - static_cast<long long>(first_resident)) / 1024);
#if !defined(__SANITIZE_ADDRESS__) // the sanitizer holds freed memory back on purpose
    EXPECT_LT(resident_bytes(), first_resident + 30 * 1024 * 1024)
        << (resident_bytes() - first_resident) / 1024 << " KiB more after 20 sessions";
#endif
}

INSTANTIATE_TEST_SUITE_P(Codecs, ManySessions, ::testing::Values(ServerCodec::Planar, ServerCodec::Defaults),
                         [](const auto& info) { return std::string(codec_name(info.param)); });

// Each tab's pointer maps onto its own session's desktop, whatever the other sessions paint meanwhile: a
// click at the centre of the shown view lands at the centre of that session's desktop.
TEST_F(SessionE2E, PointerMapsOntoTheShownTabsOwnDesktop) {
    Xvfb small(800, 600), large(1280, 1024);
    ASSERT_TRUE(small.ok() && large.ok());
    ShadowServer s1(small, home.path() / "shadow-small"), s2(large, home.path() / "shadow-large");
    ASSERT_TRUE(s1.ok() && s2.ok());
    window->connect_rdp(values(s1.port()));
    ASSERT_TRUE(wait_answering([&] { return window->active_frame() != nullptr; }, 20000))
        << window->connection_error();
    window->connect_rdp(values(s2.port()));
    ASSERT_TRUE(wait_answering([&] { return window->active_frame() != nullptr; }, 20000))
        << window->connection_error();

    const float view_w = 900, view_h = 640;
    const struct {
        int tab;
        const Xvfb& display;
        std::pair<int, int> centre;
    } cases[] = {{2, large, {640, 512}}, {1, small, {400, 300}}, {2, large, {640, 512}}};
    for (const auto& c : cases) {
        window->switch_tab(c.tab);
        // Both sessions keep painting; the shown one has painted since.
        ASSERT_TRUE(wait_answering(
            [&] {
                auto f = window->active_frame();
                return f && int(f->width) == c.centre.first * 2;
            },
            10000));
        window->rdp_mouse_event(view_w / 2, view_h / 2, view_w, view_h, 1, true, false);
        window->rdp_mouse_event(view_w / 2, view_h / 2, view_w, view_h, 1, false, false);
        std::pair<int, int> at;
        EXPECT_TRUE(wait_until(
            [&] {
                at = pointer_on(c.display);
                return std::abs(at.first - c.centre.first) <= 1 && std::abs(at.second - c.centre.second) <= 1;
            },
            5000))
            << "tab " << c.tab << ": at " << at.first << "," << at.second;
    }
}

// Only the security protocol the user chose is negotiated; a server that offers none of them is refused with
// a plain reason. FreeRDP's own certificate store stays unused.
struct SecurityCase {
    const char* name;
    const char* server; // "tls", "nla" or "rdp"
    const char* chosen;
    std::string refusal; // empty: the session connects
};
void PrintTo(const SecurityCase& c, std::ostream* os) {
    *os << c.name;
}
class SecurityE2E : public SessionE2E, public ::testing::WithParamInterface<SecurityCase> {};

const std::string kNotOffered = "The remote server does not offer the security protocol chosen for this "
                                "connection. Choose another security protocol in the connection's settings.";

TEST_P(SecurityE2E, OnlyTheChosenProtocolIsNegotiated) {
    const auto& c = GetParam();
    Xvfb x;
    ASSERT_TRUE(x.ok());
    ShadowOptions options;
    if (std::string(c.server) == "nla") {
        ASSERT_TRUE(write_sam_file(home.path() / "sam", "test", "secret"));
        options.sam_file = (home.path() / "sam").string();
    }
    options.rdp_security = std::string(c.server) == "rdp";
    ShadowServer server(x, home.path() / "shadow", options);
    ASSERT_TRUE(server.ok());
    auto v = values(server.port());
    v.security_protocol = c.chosen;
    window->connect_rdp(v);
    if (c.refusal.empty()) {
        ASSERT_TRUE(wait_answering([&] { return window->active_frame() != nullptr; }, 20000, 1))
            << window->connection_error();
        EXPECT_EQ(window->connection_error(), "");
        // TLS and NLA present a certificate, which only our trust store decides; standard RDP security has
        // none.
        EXPECT_EQ(prompts, std::string(c.server) == "rdp" ? 0 : 1);
    } else {
        ASSERT_TRUE(wait_answering([&] { return !window->connection_error().empty(); }, 20000));
        EXPECT_EQ(window->connection_error(), c.refusal);
        EXPECT_TRUE(window->tabs().empty());
        EXPECT_EQ(prompts, 0);
    }
    window->close_tab(1);
    ASSERT_TRUE(wait_until([&] { return session_ended(1); }, 10000));
    for (const auto& dir : {home.path() / ".config" / "freerdp", home.path() / "config" / "freerdp"})
        EXPECT_FALSE(std::filesystem::exists(dir)) << dir;
}

INSTANTIATE_TEST_SUITE_P(Protocols, SecurityE2E,
                         ::testing::Values(SecurityCase{"NlaOnlyToRdpServer", "rdp", "NLA", kNotOffered},
                                           SecurityCase{"AutoToRdpServer", "rdp", "Auto", kNotOffered},
                                           SecurityCase{"TlsOnlyToNlaServer", "nla", "TLS", kNotOffered},
                                           SecurityCase{"AadToRdpServer", "rdp", "AAD", kNotOffered},
                                           SecurityCase{"RdpOnlyToRdpServer", "rdp", "RDP", ""},
                                           SecurityCase{"TlsOnlyToTlsServer", "tls", "TLS", ""},
                                           SecurityCase{"NlaOnlyToNlaServer", "nla", "NLA", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// Peers that are reached but answer the wrong way, or close the connection: the text says what happened,
// not that the server could not be reached or lacks a security protocol.
struct BrokenPeerCase {
    const char* name;
    const char* mode; // of tests/peers/broken_rdp_peer.py
    std::string text;
};
void PrintTo(const BrokenPeerCase& c, std::ostream* os) {
    *os << c.name;
}
class BrokenPeerE2E : public SessionE2E, public ::testing::WithParamInterface<BrokenPeerCase> {};

const std::string kNotRdp =
    "The remote server answered in a way that is not RDP. Verify the address and port: "
    "they may belong to another kind of service.";

TEST_P(BrokenPeerE2E, TheTextSaysWhatHappened) {
    const auto& c = GetParam();
    const auto cert = make_self_signed_certificate(home.path().string(), "peer", "/CN=127.0.0.1");
    BackgroundProcess peer(
        {"/usr/bin/python3", NORVAK_PEERS_DIR "/broken_rdp_peer.py", c.mode, cert.cert_file, cert.key_file});
    ASSERT_NE(peer.port(), 0);
    window->connect_rdp(values(static_cast<uint16_t>(peer.port())));
    ASSERT_TRUE(wait_answering([&] { return !window->connection_error().empty(); }, 30000));
    EXPECT_EQ(window->connection_error(), c.text);
    EXPECT_EQ(window->connection_error_title(), "Connection failed");
    EXPECT_TRUE(window->tabs().empty());
    EXPECT_TRUE(wait_until([&] { return session_ended(1); }, 10000));
}

INSTANTIATE_TEST_SUITE_P(
    Peers, BrokenPeerE2E,
    ::testing::Values(BrokenPeerCase{"WebServer", "http", kNotRdp},
                      BrokenPeerCase{"RandomBytes", "junk", kNotRdp},
                      BrokenPeerCase{"MalformedHeader", "bad-header", kNotRdp},
                      BrokenPeerCase{
                          "ClosesUnanswered", "close",
                          "The remote server closed the connection before it answered. It may not be "
                          "an RDP server, or it may not accept connections from this computer."},
                      BrokenPeerCase{"ClosesAfterTheTlsHandshake", "tls-close",
                                     "The remote server closed the connection while it was being set up."}),
    [](const auto& info) { return std::string(info.param.name); });

// A certificate question is put with the subject and issuer as text, cut to what the dialog shows; when
// its server goes away meanwhile, the question closes and the tab is reported at once.
TEST_F(SessionE2E, CertificateQuestionShowsTextAndEndsWithItsServer) {
    std::string long_subject = "/CN=Café 東京";
    for (int i = 0; i < 60; ++i)
        long_subject += "/OU=unit number " + std::to_string(i) + " of a very long organisation chart";
    const struct {
        const char* name;
        std::string subject;
        std::string shown; // the start of the subject in the dialog
        bool cut;
    } cases[] = {
        {"text", "/CN=Ünïcødé Café/O=東京, \"Q\"", "CN = Ünïcødé Café, O = \"東京, \"Q\"\"", false},
        {"thousands of characters", long_subject, "CN = Café 東京, OU = unit number 0", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto cert = make_self_signed_certificate(home.path().string(), "peer", c.subject);
        auto peer = std::make_unique<BackgroundProcess>(
            std::vector<std::string>{"/usr/bin/python3", NORVAK_PEERS_DIR "/broken_rdp_peer.py", "tls-hold",
                                     cert.cert_file, cert.key_file});
        ASSERT_NE(peer->port(), 0);
        window->set_connection_error("");
        window->connect_rdp(values(static_cast<uint16_t>(peer->port())));
        const int tab = window->tabs().back().id;
        ASSERT_TRUE(wait_until([&] { return window->cert_dialog_visible(); }, 20000))
            << window->connection_error();
        const std::string subject = window->cert_subject();
        EXPECT_EQ(subject.rfind(c.shown, 0), 0u) << subject;
        EXPECT_EQ(subject.find('\\'), std::string::npos) << subject;
        EXPECT_EQ(window->cert_issuer(), subject.substr(0, window->cert_issuer().size())) << "self-signed";
        const size_t points = text::count_code_points(subject);
        if (c.cut) {
            EXPECT_EQ(points, kCertificateTextMax);
            EXPECT_EQ(subject.substr(subject.size() - 3), "…");
        } else {
            EXPECT_LT(points, kCertificateTextMax);
        }
        EXPECT_EQ(window->tabs().back().state, TabState::Connecting);

        peer.reset(); // the server goes away while the user thinks
        ASSERT_TRUE(wait_until([&] { return !window->cert_dialog_visible(); }, 3000));
        ASSERT_TRUE(wait_until([&] { return !window->connection_error().empty(); }, 5000));
        EXPECT_EQ(window->connection_error(), rdp::kServerGoneDuringCertificateText);
        EXPECT_TRUE(window->tabs().empty());
        EXPECT_TRUE(wait_until([&] { return session_ended(tab); }, 5000));
    }
}

// Quitting with three sessions open, again and again (the crash was seen once): closing the window ends the
// program with status 0 and SIGTERM ends it by that signal, never by a crash, with no sanitizer report.
TEST(QuitWithSessionsOpen, WindowCloseAndSigtermEndTheProgramCleanly) {
    TempHome home;
    // The program's window on a display of its own: other tests look for windows of this title on theirs.
    Xvfb screen(1280, 800), x;
    ASSERT_TRUE(screen.ok() && x.ok());
    ShadowServer s1(x, home.path() / "s1"), s2(x, home.path() / "s2"), s3(x, home.path() / "s3");
    ASSERT_TRUE(s1.ok() && s2.ok() && s3.ok());
    const std::string ports =
        std::to_string(s1.port()) + "," + std::to_string(s2.port()) + "," + std::to_string(s3.port());
    for (int round = 0; round < 3; ++round) {
        for (const bool by_signal : {false, true}) {
            SCOPED_TRACE(std::string(by_signal ? "SIGTERM" : "window closed") + ", round " +
                         std::to_string(round));
            RunningProgram program(home.path() /
                                       ("run-" + std::to_string(round) + (by_signal ? "-term" : "-close")),
                                   {.display = screen.display(), .ports = ports});
            // Each session reports its desktop's size with its first picture.
            ASSERT_TRUE(wait_until(
                [&] { return occurrences(program.out(), "Server desktop size now 1024x768") >= 3; }, 60000))
                << program.out() << program.err();
            if (by_signal) {
                kill(program.pid(), SIGTERM);
            } else {
                auto closer = run_process({"/usr/bin/python3", NORVAK_TEST_SUPPORT_DIR "/close_window.py",
                                           "NorvakRDP", program.pid_file()},
                                          {{"DISPLAY", screen.display()}}, 30000);
                EXPECT_EQ(closer.status, 0) << closer.err;
            }
            const auto status = program.wait_for_end(30000);
            ASSERT_TRUE(status.has_value()) << "the program did not end";
            if (by_signal) {
                EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << "status " << *status;
            } else {
                EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
            }
            const std::string err = program.err();
            for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error", "Segmentation"})
                EXPECT_EQ(err.find(report), std::string::npos) << err;
        }
    }
}

} // namespace

namespace {

// A decoder that never returns (tests/support/stuck_decoder.c makes libavcodec give no picture any more, and
// FreeRDP's decoder spins in its thread for good): a server that goes away is still reported within moments,
// and the program still ends when its window closes.
TEST(StuckDecoder, ASessionWhoseDecoderNeverReturnsIsReportedAndTheProgramEnds) {
    TempHome home;
    Xvfb screen(1280, 800), x;
    ASSERT_TRUE(screen.ok() && x.ok());
    std::optional<ShadowServer> server;
    server.emplace(x, home.path() / "shadow", ShadowOptions{.codec = ServerCodec::Defaults});
    ASSERT_TRUE(server->ok());
    const std::string trigger = (home.path() / "stuck").string();
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    RunningProgram program(
        home.path() / "run",
        {.display = screen.display(),
         .ports = std::to_string(server->port()),
         .env = {"LD_PRELOAD=" NORVAK_STUCK_DECODER, "NORVAK_TEST_STUCK_DECODER=" + trigger,
                 // The library comes before the sanitizer's runtime, which otherwise refuses to start.
                 std::string("ASAN_OPTIONS=") + (sanitizer ? sanitizer : "") + ":verify_asan_link_order=0"}});
    ASSERT_TRUE(
        // The session's first picture.
        wait_until(
            [&] { return program.out().find("Server desktop size now 1024x768") != std::string::npos; },
            30000))
        << program.out() << program.err();

    // From now on the decoder spins on the next picture: a thread of the program burns a core.
    std::ofstream(trigger) << "stuck\n";
    const std::string proc = "/proc/" + std::to_string(program.pid());
    double busiest = 0;
    bool flip = false;
    ASSERT_TRUE(wait_until(
        [&] {
            (void)x.run({"xsetroot", "-solid", (flip = !flip) ? "#20a050" : "#a05020"});
            const auto before = thread_ticks(proc);
            wait_until([] { return false; }, 1000);
            busiest = busiest_thread(before, thread_ticks(proc), 1.0);
            return busiest > 0.8;
        },
        30000))
        << "the decoder did not spin: busiest thread " << busiest * 100 << " % of a core";

    const auto killed = std::chrono::steady_clock::now();
    server.reset();
    EXPECT_TRUE(
        wait_until([&] { return program.status().error.find("was lost") != std::string::npos; }, 10000))
        << "the end was not reported: " << program.status().error << "\n"
        << program.out();
    const auto reported_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - killed)
            .count();
    std::printf("the killed server was reported after %lld ms\n", static_cast<long long>(reported_ms));
    EXPECT_NE(program.out().find("did not let go of the session"), std::string::npos) << program.out();

    auto closer = run_process(
        {"/usr/bin/python3", NORVAK_TEST_SUPPORT_DIR "/close_window.py", "NorvakRDP", program.pid_file()},
        {{"DISPLAY", screen.display()}}, 30000);
    EXPECT_EQ(closer.status, 0) << closer.err;
    const auto status = program.wait_for_end(15000);
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
}

} // namespace
