// Connection values to FreeRDP settings: address and port parsing, the user/domain split, the quality
// table, the error-text table, the connect handler's desktop size and the settings a session writes.
#include <freerdp/freerdp.h>
#include <gtest/gtest.h>

#include "app/session_reports.h"
#include "rdp/connection_settings.h"
#include "rdp/engine_state.h"
#include "rdp/session_context.h"
#include "support/rdp_peers.h"
#include "support/temp_home.h"

namespace {

using rdp::HostPort;

// The variant holds the parsed pair on success and the message for the user on failure.
struct AddressCase {
    std::string address, port;
    std::variant<HostPort, std::string> expected;
};

// The two messages tell the user which field to correct: this one is for the separate port field,
// the next for a port written after the address.
const std::string kPort = "Port must be a whole number between 1 and 65535";
const std::string kInline = "Inline port must be a whole number between 1 and 65535";

TEST(ParseAddressAndPort, Table) {
    // The port field is checked even when the address brings its own port, so "abc" fails beside
    // "server01:3390". The address is split at its first colon: "fe80::1" leaves ":1" as the port,
    // which is no number. Without any port 3389 is used. Trimming covers Unicode spaces such as
    // U+00A0 and U+3000. A blank address is an error, yet ":3390" passes with an empty host.
    const std::vector<AddressCase> cases = {
        {"  server01:3390 ", "", HostPort{"server01", 3390}},
        {"server01:3390", "abc", kPort},
        {"server01", "", HostPort{"server01", 3389}},
        {"server01", " 3390 ", HostPort{"server01", 3390}},
        {"server01", "+3389", HostPort{"server01", 3389}},
        {"server01", "03389", HostPort{"server01", 3389}},
        {"server01", "-1", kPort},
        {"server01", "0", kPort},
        {"server01", "65536", kPort},
        {"server01", "4294967296", kPort},
        {"server01", "+", kPort},
        {"server01", "33 89", kPort},
        {"server01:", "", kInline},
        {"server01:0", "", kInline},
        {"server01:65536", "", kInline},
        {"server01:+", "", kInline},
        {"server01:-", "", kInline},
        {"fe80::1", "", kInline},
        {":3390", "", HostPort{"", 3390}},
        {"\u00a0host\u3000", "", HostPort{"host", 3389}},
        {"   ", "3389", std::string("Server address is required")},
        {"", "", std::string("Server address is required")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rdp::parse_address_and_port(c.address, c.port), c.expected) << "'" << c.address << "' '" << c.port << "'";
}

TEST(SplitUserDomain, Table) {
    struct Case {
        std::string text;
        rdp::UserDomain expected;
    };
    // Only the first backslash separates, so "a\b\c" is domain "a" and user "b\c". Without one, or
    // with nothing before it, the domain is empty. Surrounding spaces are trimmed.
    for (const auto& c : std::vector<Case>{{"ops\\admin", {"ops", "admin"}},
                                           {"  admin  ", {"", "admin"}},
                                           {"\\admin", {"", "admin"}},
                                           {"a\\b\\c", {"a", "b\\c"}},
                                           {"", {"", ""}}})
        EXPECT_EQ(rdp::split_user_domain(c.text), c.expected) << c.text;
}

TEST(QualityTable, ByIndex) {
    struct Case {
        uint32_t index;
        rdp::QualitySettings expected;
    };
    // The values are colour depth, performance flags and desktop composition. An index past the
    // table, here 7, gets the settings of index 1.
    for (const auto& c : std::vector<Case>{{0, {16, 0x2F, false}},
                                           {1, {32, 0x0F, false}},
                                           {2, {32, 0x85, false}},
                                           {3, {32, 0x180, true}},
                                           {7, {32, 0x0F, false}}})
        EXPECT_EQ(rdp::quality_settings(c.index), c.expected) << c.index;
    struct Name {
        const char* text;
        uint32_t index;
    };
    // Names match by exact case, so "best" is unknown and, like an empty name, falls back to 1,
    // the index of "Medium".
    for (const auto& n : {Name{"Poor", 0}, Name{"Medium", 1}, Name{"Good", 2}, Name{"Best", 3}, Name{"best", 1},
                          Name{"", 1}})
        EXPECT_EQ(quality_index(n.text), n.index) << n.text;
}

TEST(ErrorTexts, Table) {
    const std::string unreachable =
        "Could not reach the remote server. Verify the address, port, and your network server status.";
    const std::string secure = "A secure connection could not be established. This may indicate a certificate "
                               "mismatch or an unsupported protocol version.";
    struct Case {
        uint32_t code;
        std::string text;
    };
    // Codes without a text of their own get the general message with the code as eight upper-case
    // hex digits, so that 0x0002000B keeps its leading zeros.
    for (const auto& c : std::vector<Case>{
             {0, "The connection ended normally or was cancelled."},
             {0x00020005, unreachable},
             {0x0002000D, unreachable},
             {0x00020006, "The remote server did not respond. Please verify that the server is powered on, connected "
                          "to the network, and that the address and port are correct."},
             {0x00020009, "Authentication failed. Please check your username and password and try again."},
             {0x0002000F, secure},
             {0x00020010, secure},
             {0x00020014, "Access denied. Your account may not have permission to connect to this remote server."},
             {0x0002000B, "Failed to connect to the remote server (Error Code: 0x0002000B). Please verify your network "
                          "and server settings."},
             {0xDEADBEEF, "Failed to connect to the remote server (Error Code: 0xDEADBEEF). Please verify your network "
                          "and server settings."},
             {0x0002000C, "The remote server does not offer the security protocol chosen for this connection. Choose "
                          "another security protocol in the connection's settings."},
             {0x00010007, "The remote server refused the connection."},
             {0x0001000C, "The user was logged off the remote server."}})
        EXPECT_EQ(rdp::error_text_for_code(c.code), c.text) << std::hex << c.code;
}

// A connect that failed after the server was reached says what the server did: its answer was no RDP, it
// closed the connection unanswered or while it was set up. Otherwise the code's own text stands (empty).
TEST(ErrorTexts, WhatTheServerDid) {
    const std::vector<uint8_t> confirm = {0x03, 0x00, 0x00, 0x13, 0x0E, 0xD0, 0x00, 0x00};
    const std::vector<uint8_t> http = {'H', 'T', 'T', 'P', '/', '1', '.', '1'};
    const std::string not_rdp =
        "The remote server answered in a way that is not RDP. Verify the address and port: "
        "they may belong to another kind of service.";
    const std::string unanswered =
        "The remote server closed the connection before it answered. It may not be an "
        "RDP server, or it may not accept connections from this computer.";
    const struct {
        const char* name;
        uint32_t code;
        rdp::ConnectProgress progress;
        std::string text;
    } cases[] = {
        {"not reached", 0x0002000D, {false, false, 0, {}}, ""},
        {"closed unanswered", 0x0002000D, {true, false, 0, {}}, unanswered},
        {"closed unanswered, negotiation", 0x0002000C, {true, false, 0, {}}, unanswered},
        {"silent until the bound", 0x0002000B, {true, false, 0, {}}, ""},
        {"a web server", 0x0002000C, {true, false, 70, http}, not_rdp},
        {"a web server, until the bound", 0x0002000B, {true, false, 70, http}, not_rdp},
        {"a short answer", 0x0002000D, {true, false, 3, {0x03, 0x00, 0x00}}, not_rdp},
        {"no protocol in common", 0x0002000C, {true, false, 19, confirm}, ""},
        {"closed while set up",
         0x0002000D,
         {true, true, 19, confirm},
         "The remote server closed the connection "
         "while it was being set up."},
        {"authentication", 0x00020009, {true, true, 900, confirm}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rdp::connect_progress_text(c.code, c.progress), c.text) << c.name;
}

TEST(ErrorTexts, TheStartOfAnAnswerThatCanBeRdp) {
    const struct {
        std::vector<uint8_t> bytes;
        bool may_be;
    } cases[] = {
        {{}, true},
        {{0x03}, true},
        {{0x03, 0x00, 0x00}, true},
        {{0x03, 0x00, 0x00, 0x13, 0x0E, 0xD0}, true},
        {{0x03, 0x00, 0x00, 0x0B, 0x06, 0xD0}, true}, // a confirm without negotiation data
        {{'H'}, false},
        {{0x03, 0x01}, false},
        {{0x03, 0x00, 0x00, 0x0A}, false},             // shorter than a confirm
        {{0x03, 0x00, 0x10, 0x00}, false},             // far longer than one
        {{0x03, 0x00, 0x00, 0x13, 0x0D}, false},       // its length indicator disagrees
        {{0x03, 0x00, 0x00, 0x0B, 0x06, 0xE0}, false}, // a request, not a confirm
    };
    for (const auto& c : cases)
        EXPECT_EQ(rdp::starts_like_connection_confirm(c.bytes.data(), c.bytes.size()), c.may_be)
            << c.bytes.size();
}

// Why a running session ended: the server's error info (as FreeRDP's error-info class) or the last error.
TEST(ErrorTexts, EndedSessionTable) {
    struct Case {
        uint32_t code;
        std::string text;
    };
    // The same code can read differently from the connect table: 0x0002000D there means the server
    // could not be reached, here that a working connection was lost. Code 0 likewise becomes an
    // end by the server instead of a normal end or a cancellation. Unlisted codes get the general
    // message.
    for (const auto& c : std::vector<Case>{
             {0, "The remote server ended the session."},
             {0x0002000D, "The network connection to the remote server was lost."},
             {0x0001000C, "The user was logged off the remote server."},
             {0x00010001, "An administrator or another program on the remote server ended the session."},
             {0x00010002, "An administrator or another program on the remote server logged the user off."},
             {0x00010003, "The remote server ended the session because it was idle for too long."},
             {0x00010005, "Another connection to the remote server took over the session."},
             {0x0001000B, "The session was disconnected on the remote server."},
             {0x00011196, "The remote server closed the connection."},
             // Connect-time codes say nothing particular about a running session.
             {0x00020009, "The session ended unexpectedly (Error Code: 0x00020009)."},
             {0x000100FF, "The session ended unexpectedly (Error Code: 0x000100FF)."}})
        EXPECT_EQ(rdp::ended_session_text(c.code), c.text) << std::hex << c.code;
    // The number of seconds in the text comes from the argument, so it follows the timeout in use.
    EXPECT_EQ(rdp::connect_timeout_text(std::chrono::seconds(20)),
              "The remote server did not answer within 20 seconds. Please verify that the server is powered on, "
              "connected to the network, and that the address and port are correct.");
}

TEST(DesktopSize, Table) {
    struct Case {
        std::string resolution;
        std::optional<PhysicalSize> window;
        double scale;
        std::pair<uint32_t, uint32_t> expected;
    };
    // "Adaptive" works on the window size divided by the scale, takes 280 off the width and never
    // goes below 800x600. At scale 1, 1920x1080 gives 1640x1080; at scale 2, 1600x1000 becomes
    // 800x500, then 520x500, and is raised to 800x600. Fixed sizes are split at the first 'x', and
    // a half that is no strict number falls back to 1920 or 1080 alone: "1024x768x2" leaves
    // "768x2" and gives 1024x1080. "adaptive" in lower case is not recognised, so the window is
    // ignored.
    for (const auto& c : std::vector<Case>{{"Adaptive", PhysicalSize{1600, 1000}, 2.0, {800, 600}},
                                           {"Adaptive", PhysicalSize{1920, 1080}, 1.0, {1640, 1080}},
                                           {"Adaptive", PhysicalSize{200, 100}, 1.0, {800, 600}},
                                           {"Adaptive", std::nullopt, 1.0, {1920, 1080}},
                                           {"1024x768", std::nullopt, 1.0, {1024, 768}},
                                           {"1024x", std::nullopt, 1.0, {1024, 1080}},
                                           {"x768", std::nullopt, 1.0, {1920, 768}},
                                           {"+800x+600", std::nullopt, 1.0, {800, 600}},
                                           {"800 x 600", std::nullopt, 1.0, {1920, 1080}},
                                           {"1024x768x2", std::nullopt, 1.0, {1024, 1080}},
                                           {"adaptive", PhysicalSize{1600, 1000}, 1.0, {1920, 1080}}})
        EXPECT_EQ(desktop_size_for(c.resolution, c.window, c.scale), c.expected) << c.resolution;
}

// Owns a FreeRDP instance with its context for one case and frees it at the end of the scope.
// Settings written by one case therefore cannot reach the next. The context has no session
// attached until a test sets one.
struct Instance {
    Instance() {
        instance = freerdp_new();
        ffi_prepare_instance(instance);
        freerdp_context_new(instance);
    }
    ~Instance() { ffi_free_instance(instance); }
    rdpSettings* settings() const { return ffi_get_settings(instance); }
    freerdp* instance;
};

TEST(SetCredentials, LimitsAndWrites) {
    TempHome home;
    struct Case {
        std::string address, user, password;
        std::string error;
    };
    // The limit of 4096 is inclusive: this user name is accepted and one more character is
    // refused.
    const std::string at_limit(4096, 'u');
    // Texts with a zero inside are built with an explicit length, since a plain literal would end
    // at the zero and the check would have nothing to find. The domain part is covered too, as it
    // is typed into the user field.
    for (const auto& c : std::vector<Case>{
             {"127.0.0.1", at_limit, "pw", ""},
             {"127.0.0.1", at_limit + "u", "pw", "Input exceeds the maximum allowed length"},
             {std::string(5000, 'a'), "user", "pw", "Input exceeds the maximum allowed length"},
             {"127.0.0.1", std::string("us\0er", 5), "pw", "Input contains invalid null bytes"},
             {"127.0.0.1", "user", std::string("p\0w", 3), "Input contains invalid null bytes"},
             {"127.0.0.1", std::string("d\0m", 3) + "\\user", "pw", "Input contains invalid null bytes"},
             {"127.0.0.1:0", "user", "pw", kInline}}) {
        Instance i;
        rdp::RdpClient client(i.instance);
        EXPECT_EQ(client.set_credentials(c.address, "", c.user, c.password, rdp::SecurityMode::Auto), c.error);
        // A refusal must come before anything is written: the host name is still unset, so no
        // half-filled settings remain.
        if (!c.error.empty()) {
            EXPECT_EQ(freerdp_settings_get_string(i.settings(), FreeRDP_ServerHostname), nullptr);
        }
    }
    Instance i;
    rdp::RdpClient client(i.instance);
    // Here every field needs work: the address is trimmed and gives the port, the user name is
    // trimmed and split into domain and user, and the password loses its surrounding spaces as
    // well.
    ASSERT_EQ(client.set_credentials(" host:3390 ", "", " ops\\admin ", "  secret  ", rdp::SecurityMode::Nla), "");
    EXPECT_STREQ(freerdp_settings_get_string(i.settings(), FreeRDP_ServerHostname), "host");
    EXPECT_EQ(freerdp_settings_get_uint32(i.settings(), FreeRDP_ServerPort), 3390u);
    EXPECT_STREQ(freerdp_settings_get_string(i.settings(), FreeRDP_Username), "admin");
    EXPECT_STREQ(freerdp_settings_get_string(i.settings(), FreeRDP_Domain), "ops");
    EXPECT_STREQ(freerdp_settings_get_string(i.settings(), FreeRDP_Password), "secret");
    EXPECT_FALSE(freerdp_settings_get_bool(i.settings(), FreeRDP_AadSecurity));
}

TEST(VerifyCertificate, CertificateTextsAreReadAsLossyUtf8) {
    TempHome home;
    // No prompt handler in this process: every new certificate is refused, naming the host as it was read.
    struct Case {
        const char* host;
        std::string shown;
    };
    // Each invalid byte becomes one U+FFFD, except that a sequence which began correctly and was
    // cut short counts as one. ED may only be followed by 80 to 9F, so ED A0 80 gives three; F4
    // allows 80 to 8F, so F4 90 80 80 gives four. E2 82 is a correct beginning, so it gives one. A
    // null host reads as empty text.
    for (const auto& c :
         std::vector<Case>{{"h\xC3\xA9.example", "h\u00E9.example"},
                           {"h\xC0\xAFx", "h\uFFFD\uFFFDx"},                     // overlong
                           {"h\xED\xA0\x80x", "h\uFFFD\uFFFD\uFFFDx"},           // surrogate
                           {"h\xE2\x82x", "h\uFFFDx"},                           // cut short: one replacement
                           {"h\xF4\x90\x80\x80x", "h\uFFFD\uFFFD\uFFFD\uFFFDx"}, // beyond U+10FFFF
                           {nullptr, ""}}) {
        Instance i;
        // A session's certificate goes to the controller's sink, which asks the trust store.
        rdp::SessionContext session;
        // The sink gets an empty window reference and registries of its own, so nothing is shared
        // between cases.
        session.sink = std::make_shared<SessionReports>(WeakWindow(), std::make_shared<SessionRegistries>());
        ffi_context_set_user(ffi_get_context(i.instance), &session);
        // For FreeRDP a return value of 0 refuses the certificate.
        EXPECT_EQ(rdp::verify_certificate_cb(ffi_get_context(i.instance), c.host, 3389, "", "", "aa:bb"), 0u);
        // The callback can return only a number, so the reason for the refusal is left in the
        // session and fetched from there.
        EXPECT_EQ(session.take_rejection(),
                  "Connection cancelled: the certificate presented by " + c.shown + " was not trusted.")
            << c.shown;
        // The session is declared after the instance and so is destroyed before it. Without this
        // reset the context would point to a dead session while the instance is being freed.
        ffi_context_set_user(ffi_get_context(i.instance), nullptr);
    }
}

TEST(PreConnect, WritesTheSessionSettings) {
    TempHome home;
    // No sound server, and none started on demand.
    ScopedEnv no_sound("PULSE_SERVER", "unix:" + (home.path() / "no-sound-server").string());
    struct Case {
        uint32_t width, height, quality;
        bool audio;
        uint32_t expected_width, expected_height;
    };
    // Sizes are raised to at least 640x480 and otherwise kept as they are: 600x400 becomes
    // 640x480, while 641x481 is not rounded. Quality 7 lies outside the table and checks that the
    // fallback also reaches the settings.
    for (const auto& c : {Case{600, 400, 7, true, 640, 480}, Case{1024, 768, 0, false, 1024, 768},
                          Case{641, 481, 3, false, 641, 481}}) {
        Instance i;
        rdp::RdpClient client(i.instance);
        client.set_redirection_settings(false, c.audio);
        // What the connect handler asked for, in the engine's state of the session.
        rdp::SessionContext session;
        // A new engine state for each case, so that a size or quality requested earlier cannot
        // carry over.
        session.engine = std::make_shared<rdp::EngineState>();
        // pre_connect takes only the instance; it finds these values through the session attached
        // to the context, so they have to be stored and the session attached before the call.
        session.engine->REQUESTED_DESKTOP_WIDTH.store(c.width);
        session.engine->REQUESTED_DESKTOP_HEIGHT.store(c.height);
        session.engine->REQUESTED_QUALITY.store(c.quality);
        ffi_context_set_user(ffi_get_context(i.instance), &session);
        ASSERT_TRUE(rdp::pre_connect(i.instance));
        ffi_context_set_user(ffi_get_context(i.instance), nullptr);
        auto* s = i.settings();
        EXPECT_EQ(freerdp_settings_get_uint32(s, FreeRDP_DesktopWidth), c.expected_width);
        EXPECT_EQ(freerdp_settings_get_uint32(s, FreeRDP_DesktopHeight), c.expected_height);
        // Taken from the same table that pre_connect uses, so this test checks that the values
        // arrive in the settings. The values themselves are pinned in the QualityTable test.
        const auto q = rdp::quality_settings(c.quality);
        EXPECT_EQ(freerdp_settings_get_uint32(s, FreeRDP_ColorDepth), q.color_depth);
        EXPECT_EQ(freerdp_settings_get_uint32(s, FreeRDP_PerformanceFlags), q.performance_flags);
        // Some flag bits also have a setting of their own, and the two must agree. Quality 0 has
        // 0x2F: bit 1 is set, so the wallpaper is off, and 0x80 is not, so fonts are not smoothed.
        // Quality 3 has 0x180 and gives the opposite of both.
        EXPECT_EQ(freerdp_settings_get_bool(s, FreeRDP_DisableWallpaper), (q.performance_flags & 1) != 0);
        EXPECT_EQ(freerdp_settings_get_bool(s, FreeRDP_AllowFontSmoothing), (q.performance_flags & 0x80) != 0);
        EXPECT_EQ(freerdp_settings_get_bool(s, FreeRDP_AllowDesktopComposition), q.desktop_composition);
        // Follows the audio choice alone: no sound server answers in this test, yet the case with
        // audio still has redirection on.
        EXPECT_EQ(freerdp_settings_get_bool(s, FreeRDP_DeviceRedirection), c.audio);
        EXPECT_FALSE(freerdp_settings_get_bool(s, FreeRDP_RedirectClipboard));
        // The protocols themselves are the security mode's (SecurityMode.AllowsOnlyTheChosenProtocols);
        // certificates are decided by our trust store alone.
        for (auto key : {FreeRDP_SoftwareGdi, FreeRDP_SupportGraphicsPipeline, FreeRDP_NegotiateSecurityLayer,
                         FreeRDP_ExternalCertificateManagement})
            EXPECT_TRUE(freerdp_settings_get_bool(s, key)) << key;
        EXPECT_FALSE(freerdp_settings_get_bool(s, FreeRDP_SupportMultitransport));
        // This value and the frame acknowledgement are the same for all three qualities tried;
        // only the settings checked further up vary.
        EXPECT_EQ(freerdp_settings_get_uint32(s, FreeRDP_ConnectionType), 6u);
        EXPECT_EQ(freerdp_settings_get_uint32(s, FreeRDP_FrameAcknowledge), 2u);
    }
}

// With audio on, the sound channel plays to the sound server when one answers; without one FreeRDP's pulse
// output would fail the whole connection, so the session drops the sound instead.
TEST(RedirectionSettings, SoundGoesToTheSoundServerOnlyWhenOneAnswers) {
    TempHome home;
    // Its socket must be ready before the first case, or that case would look like one without a
    // server.
    SoundServer sound(home.path() / "pulse");
    ASSERT_TRUE(sound.wait_ready());
    struct Case {
        std::string server;
        bool audio;
        const char* output; // null: no sound channel
    };
    // The first two cases differ only in whether a server answers at the address, and the channel
    // is added in both. The last has a working server but audio off, so no channel may appear.
    for (const auto& c : {Case{sound.address(), true, "sys:pulse"},
                          Case{"unix:" + (home.path() / "no-sound-server").string(), true, "sys:fake"},
                          Case{sound.address(), false, nullptr}}) {
        // Must be set before set_redirection_settings, because the output is chosen during that
        // call: the channel is looked up right after it, without pre_connect.
        ScopedEnv server("PULSE_SERVER", c.server);
        Instance i;
        rdp::RdpClient client(i.instance);
        client.set_redirection_settings(false, c.audio);
        const ADDIN_ARGV* channel = freerdp_static_channel_collection_find(i.settings(), "rdpsnd");
        if (!c.output) {
            EXPECT_EQ(channel, nullptr);
            continue;
        }
        ASSERT_NE(channel, nullptr) << c.server;
        // The first argument is the channel's name and the second selects the output. "sys:fake"
        // is FreeRDP's output that plays nothing, so the channel loads without a sound server.
        ASSERT_EQ(channel->argc, 2);
        EXPECT_STREQ(channel->argv[0], "rdpsnd");
        EXPECT_STREQ(channel->argv[1], c.output) << c.server;
    }
}

// freerdp_connect forgets an abort asked for before it began: a session whose tab closed that early is
// refused in its first hook.
TEST(PreConnect, ClosedSessionGoesNoFurther) {
    TempHome home;
    // The run with the signal not raised shows that the refusal comes from the stop signal and not
    // from the sparse session, to which the test gives neither an engine state nor credentials.
    for (const bool closed : {false, true}) {
        Instance i;
        rdp::SessionContext session;
        session.stop = std::make_shared<StopSignal>();
        if (closed)
            session.stop->stop();
        ffi_context_set_user(ffi_get_context(i.instance), &session);
        EXPECT_EQ(rdp::pre_connect(i.instance), closed ? FALSE : TRUE) << closed;
        ffi_context_set_user(ffi_get_context(i.instance), nullptr);
    }
}

TEST(SecurityMode, FromText) {
    // Names match by exact case and anything unknown becomes Auto. "aad" therefore selects Auto
    // and not Aad, which would also allow standard RDP security.
    EXPECT_EQ(rdp::security_mode_from_text("RDP"), rdp::SecurityMode::Rdp);
    EXPECT_EQ(rdp::security_mode_from_text("TLS"), rdp::SecurityMode::Tls);
    EXPECT_EQ(rdp::security_mode_from_text("NLA"), rdp::SecurityMode::Nla);
    EXPECT_EQ(rdp::security_mode_from_text("AAD"), rdp::SecurityMode::Aad);
    EXPECT_EQ(rdp::security_mode_from_text("aad"), rdp::SecurityMode::Auto);
    EXPECT_EQ(rdp::security_mode_from_text("Auto"), rdp::SecurityMode::Auto);
}

// Which protocols each security choice lets FreeRDP negotiate: standard RDP security, which has no
// certificate to pin, only when the user picks it (AAD, which signs in over TLS, never falls back to it).
TEST(SecurityMode, AllowsOnlyTheChosenProtocols) {
    TempHome home;
    struct Case {
        rdp::SecurityMode mode;
        bool tls, nla, rdp, aad;
    };
    for (const auto& c : {Case{rdp::SecurityMode::Auto, true, true, false, false},
                          Case{rdp::SecurityMode::Rdp, false, false, true, false},
                          Case{rdp::SecurityMode::Tls, true, false, false, false},
                          Case{rdp::SecurityMode::Nla, false, true, false, false},
                          Case{rdp::SecurityMode::Aad, true, true, false, true}}) {
        Instance i;
        rdp::RdpClient client(i.instance);
        ASSERT_EQ(client.set_credentials("127.0.0.1", "", "user", "pw", c.mode), "");
        ASSERT_TRUE(rdp::pre_connect(i.instance)); // negotiates among them; does not widen them
        auto* s = i.settings();
        const int mode = static_cast<int>(c.mode);
        EXPECT_EQ(freerdp_settings_get_bool(s, FreeRDP_TlsSecurity), c.tls) << mode;
        EXPECT_EQ(freerdp_settings_get_bool(s, FreeRDP_NlaSecurity), c.nla) << mode;
        EXPECT_EQ(freerdp_settings_get_bool(s, FreeRDP_RdpSecurity), c.rdp) << mode;
        EXPECT_EQ(freerdp_settings_get_bool(s, FreeRDP_AadSecurity), c.aad) << mode;
        EXPECT_FALSE(freerdp_settings_get_bool(s, FreeRDP_ExtSecurity)) << mode;
        EXPECT_TRUE(freerdp_settings_get_bool(s, FreeRDP_NegotiateSecurityLayer)) << mode;
    }
}

} // namespace
