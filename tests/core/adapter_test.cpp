// The adapter layer: the add-in provider's lookup, channel loading and its "[ffi] " lines, monitor-layout
// clamping and the certificate and access-token forwarding.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <freerdp/addin.h>
#include <freerdp/client/channels.h>
#include <freerdp/client/disp.h>
#include <freerdp/freerdp.h>

#include "adapter.h"
#include "rdp/connection_settings.h"
#include "rdp/input_events.h"
#include "support/background_process.h"
#include "support/process.h"
#include "support/temp_home.h"

namespace {

using EntryFn = int (*)();

// Calls the entry as a plain int() function, so it fits just the fixture libraries, whose entries
// return their own number. A null entry becomes 0, which lets a failed lookup be compared with the
// table like any other result.
int entry_id(ffi_entry_point entry) {
    return entry ? reinterpret_cast<EntryFn>(entry)() : 0;
}

struct ProviderCase {
    const char* name;
    const char* subsystem;
    const char* type;
    DWORD flags;
    int expected; // 1 prefixed entry, 2 plain entry, 0 none
};

// Used by the test framework to describe a failing row. One row has a null name and most have no
// subsystem, and streaming a null char pointer is undefined, hence the substitutes.
void PrintTo(const ProviderCase& c, std::ostream* os) {
    *os << (c.name ? c.name : "(null)") << "/" << (c.subsystem ? c.subsystem : "-") << "/" << std::hex << c.flags;
}

class Provider : public ::testing::TestWithParam<ProviderCase> {};

// The flags decide whether an entry is found, not just the name: cliprdr resolves with STATIC and
// ENTRYEX together but gives 0 with STATIC alone, although its library is there. RDPGFX in
// capitals and the long graphics channel name both end at the plain entry of rdpgfx-client.so.
TEST_P(Provider, ResolvesEntriesInTheAddinDirectory) {
    const auto& c = GetParam();
    // The directory outlasts a call and other tests change it, so it is set here for every row,
    // whatever ran before.
    ffi_set_addin_path(NORVAK_TEST_ADDIN_DIR);
    EXPECT_EQ(entry_id(ffi_addin_provider(c.name, c.subsystem, c.type, c.flags)), c.expected);
}

// The fixture libraries: librdpsnd-client-pulse.so (both entries), rdpgfx-client.so (plain only, no "lib"),
// libdisp-client.so (prefixed only), libcliprdr-client.so (cliprdr_VirtualChannelEntryEx), librdpdr-client.so
// and libaudin-client.so (both).
INSTANTIATE_TEST_SUITE_P(
    Table, Provider,
    ::testing::Values(ProviderCase{"rdpsnd", "pulse", nullptr, 0, 1},
                      ProviderCase{"Microsoft::Windows::RDS::Graphics", nullptr, nullptr, FREERDP_ADDIN_CHANNEL_DYNAMIC, 2},
                      ProviderCase{"RDPGFX", nullptr, nullptr, FREERDP_ADDIN_CHANNEL_DYNAMIC, 2},
                      ProviderCase{"rdpgfx", nullptr, nullptr, FREERDP_ADDIN_CHANNEL_STATIC, 0},
                      ProviderCase{"Microsoft::Windows::RDS::DisplayControl", nullptr, nullptr, FREERDP_ADDIN_CHANNEL_DYNAMIC, 1},
                      ProviderCase{"disp", nullptr, nullptr, FREERDP_ADDIN_CHANNEL_DYNAMIC, 1},
                      ProviderCase{"cliprdr", nullptr, nullptr, FREERDP_ADDIN_CHANNEL_STATIC | FREERDP_ADDIN_CHANNEL_ENTRYEX, 1},
                      ProviderCase{"cliprdr", nullptr, nullptr, FREERDP_ADDIN_CHANNEL_STATIC, 0},
                      ProviderCase{"cliprdr", nullptr, nullptr, 0, 0},
                      ProviderCase{"rdpdr", nullptr, nullptr, FREERDP_ADDIN_CHANNEL_STATIC | FREERDP_ADDIN_CHANNEL_ENTRYEX, 0},
                      ProviderCase{"audin", nullptr, nullptr, FREERDP_ADDIN_CHANNEL_DYNAMIC, 0},
                      ProviderCase{"missing", nullptr, nullptr, FREERDP_ADDIN_CHANNEL_DYNAMIC, 0},
                      ProviderCase{nullptr, nullptr, nullptr, FREERDP_ADDIN_CHANNEL_DYNAMIC, 0}));

TEST(ProviderDirectory, EmptyDirectoryServesNothing) {
    ffi_set_addin_path("");
    EXPECT_EQ(ffi_addin_provider("rdpsnd", "pulse", nullptr, 0), nullptr);
    // A directory text longer than the slot is cut, so it no longer names the fixture folder.
    std::string longer = std::string(NORVAK_TEST_ADDIN_DIR) + "/" + std::string(5000, 'x');
    ffi_set_addin_path(longer.c_str());
    EXPECT_EQ(ffi_addin_provider("rdpsnd", "pulse", nullptr, 0), nullptr);
    // The same lookup works again once the directory is back, so the nulls above come from the
    // directory text and not from a missing library.
    ffi_set_addin_path(NORVAK_TEST_ADDIN_DIR);
    EXPECT_NE(ffi_addin_provider("rdpsnd", "pulse", nullptr, 0), nullptr);
}

// Standard error captured while it lives.
class StderrCapture {
  public:
    // Redirects descriptor 2 itself, not just the C++ stream, so lines written by C code are
    // caught too. The flush comes first so that text already buffered still goes to the old
    // destination.
    StderrCapture() {
        std::fflush(stderr);
        saved_ = dup(2);
        file_ = std::tmpfile();
        dup2(fileno(file_), 2);
    }
    // Ends the capture and returns its text. Call it once: it closes both the saved descriptor and
    // the temporary file, and there is no destructor to put standard error back.
    std::string finish() {
        // Must run while descriptor 2 still leads to the file, or buffered lines would go to the
        // real standard error and be missing from the result.
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        std::string out;
        // The duplicated descriptor shares its offset with the file, which stands at the end after
        // the writes.
        std::rewind(file_);
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), file_)) > 0)
            out.append(buffer, n);
        std::fclose(file_);
        return out;
    }

  private:
    int saved_ = -1;
    FILE* file_ = nullptr;
};

// Owns one FreeRDP instance with its context for the length of a test. Preparation comes before
// freerdp_context_new because that call allocates the context by the size set in the instance and
// runs the instance's context hook. The result of creating the context is not looked at here, so a
// test that depends on it asserts that context() is not null.
struct Instance {
    Instance() {
        instance = freerdp_new();
        ffi_prepare_instance(instance);
        freerdp_context_new(instance);
    }
    ~Instance() { ffi_free_instance(instance); }
    rdpContext* context() const { return ffi_get_context(instance); }
    rdpSettings* settings() const { return ffi_get_settings(instance); }
    freerdp* instance;
};

struct LoadCase {
    const char* name;
    bool rdpdr, clipboard, audio, display_control;
    const char* directory;
    // Compared as a prefix of the captured text, so a row can stop before wording that comes from
    // the system or before later lines.
    std::string expected_lines;
    int expected_count;
    // Graphics is switched on for every row and accounts for the 1 in AllOff; sound makes it 2 in
    // AudioOnly, and display control brings AllOn to 3.
    uint32_t expected_dynamic_channels;
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class ChannelLoading : public ::testing::TestWithParam<LoadCase> {};

TEST_P(ChannelLoading, WritesItsLinesAndLoadsWhatIsOn) {
    const auto& c = GetParam();
    TempHome home;
    Instance i;
    ASSERT_NE(i.context(), nullptr);
    freerdp_settings_set_bool(i.settings(), FreeRDP_DeviceRedirection, c.rdpdr);
    freerdp_settings_set_bool(i.settings(), FreeRDP_RedirectClipboard, c.clipboard);
    freerdp_settings_set_bool(i.settings(), FreeRDP_AudioPlayback, c.audio);
    freerdp_settings_set_bool(i.settings(), FreeRDP_SupportDisplayControl, c.display_control);
    freerdp_settings_set_bool(i.settings(), FreeRDP_SupportGraphicsPipeline, TRUE);
    ffi_set_addin_path(c.directory);
    // Starts after the settings are made and ends before the checks, so the text holds just what
    // loading wrote.
    StderrCapture capture;
    // What the engine's LoadChannels hook does: its channel table says what to load, the adapter loads it.
    const int count = rdp::load_bundled_channels(i.context(), rdp::read_channel_settings(i.settings()));
    const std::string lines = capture.finish();
    // An empty expected text matches any output, so the NoDirectory row is decided by the counts
    // and the missing sound channel.
    EXPECT_EQ(lines.substr(0, c.expected_lines.size()), c.expected_lines) << lines;
    EXPECT_EQ(count, c.expected_count);
    EXPECT_EQ(freerdp_settings_get_uint32(i.settings(), FreeRDP_DynamicChannelCount), c.expected_dynamic_channels);
    // The static sound channel plays through the same output as the dynamic one.
    const ADDIN_ARGV* sound = freerdp_static_channel_collection_find(i.settings(), "rdpsnd");
    // Sound is expected when it is on and there is a directory to load from. The first argument is
    // the channel's name, so its one option is at index 1; the asserts keep the test from indexing
    // a missing or shorter list.
    if (c.audio && c.directory[0] != '\0') {
        ASSERT_NE(sound, nullptr);
        ASSERT_EQ(sound->argc, 2);
        EXPECT_STREQ(sound->argv[1], "sys:pulse");
    } else {
        EXPECT_EQ(sound, nullptr);
    }
    // Loaded channels are terminated by a disconnect (as after a failed connect): only then do they free
    // what their entries allocated.
    freerdp_disconnect(i.instance);
}

// Each of the three switches writes its state even when it is off, in this order; a load result
// follows only a switch that is on.
const std::string kAllOff = "[ffi] ffi_load_bundled_channels: rdpdr_on=0\n"
                            "[ffi] ffi_load_bundled_channels: cliprdr_on=0\n"
                            "[ffi] ffi_load_bundled_channels: audio_on=0\n";

// The returned count is already 1 with the three switches off. In the build directory each of them
// adds one when on: 2 for AudioOnly, 4 for AllOn. Display control shows up in the dynamic channel
// count instead. A failed load is not counted, and the lines for the later switches still follow,
// as EntryMissing shows.
INSTANTIATE_TEST_SUITE_P(
    Table, ChannelLoading,
    ::testing::Values(
        LoadCase{"AllOff", false, false, false, false, NORVAK_ADDIN_BUILD_DIR, kAllOff, 1, 1},
        LoadCase{"AllOn", true, true, true, true, NORVAK_ADDIN_BUILD_DIR,
                 "[ffi] ffi_load_bundled_channels: rdpdr_on=1\n"
                 "[ffi] rdpdr: freerdp_channels_client_load_ex rc=0\n"
                 "[ffi] ffi_load_bundled_channels: cliprdr_on=1\n"
                 "[ffi] cliprdr: freerdp_channels_client_load_ex rc=0\n"
                 "[ffi] ffi_load_bundled_channels: audio_on=1\n"
                 "[ffi] rdpsnd: freerdp_channels_client_load_ex rc=0\n",
                 4, 3},
        // Sound on both channels: the static one for servers such as xrdp, the dynamic one for the rest.
        LoadCase{"AudioOnly", false, false, true, false, NORVAK_ADDIN_BUILD_DIR,
                 "[ffi] ffi_load_bundled_channels: rdpdr_on=0\n"
                 "[ffi] ffi_load_bundled_channels: cliprdr_on=0\n"
                 "[ffi] ffi_load_bundled_channels: audio_on=1\n"
                 "[ffi] rdpsnd: freerdp_channels_client_load_ex rc=0\n",
                 2, 2},
        LoadCase{"EntryMissing", false, true, false, false, NORVAK_TEST_BROKEN_ADDIN_DIR,
                 "[ffi] ffi_load_bundled_channels: rdpdr_on=0\n"
                 "[ffi] ffi_load_bundled_channels: cliprdr_on=1\n"
                 "[ffi] cliprdr: entry symbol not found\n"
                 "[ffi] ffi_load_bundled_channels: audio_on=0\n",
                 0, 1},
        LoadCase{"LibraryMissing", true, false, false, false, "/nonexistent",
                 "[ffi] ffi_load_bundled_channels: rdpdr_on=1\n"
                 "[ffi] rdpdr: dlopen failed: /nonexistent/librdpdr-client.so: cannot open shared object file",
                 0, 1},
        LoadCase{"NoDirectory", true, true, true, true, "", "", 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

DISPLAY_CONTROL_MONITOR_LAYOUT g_sent;
UINT32 g_sent_count = 0;
// Stands in for the channel's sender. It copies the first monitor, since the caller's array need
// not outlive the call, and returns 42 so that the test can see the sender's result passed back.
UINT fake_send(DispClientContext*, UINT32 count, DISPLAY_CONTROL_MONITOR_LAYOUT* monitors) {
    g_sent_count = count;
    g_sent = monitors[0];
    return 42;
}

// Each side is limited to 200 through 8192 and rounded down to an even number: 1919 becomes 1918,
// 201 becomes 200, 20000 becomes 8192 and 0 becomes 200. The layout also describes one primary
// monitor at the origin with both scale factors at 100.
TEST(MonitorLayout, ClampsAndEvensEachSide) {
    struct Case {
        uint32_t w, h, sent_w, sent_h;
    };
    for (const Case c : {Case{1919, 1081, 1918, 1080}, Case{100, 20000, 200, 8192}, Case{201, 1365, 200, 1364},
                         Case{9000, 0, 8192, 200}, Case{1024, 768, 1024, 768}}) {
        DispClientContext disp{};
        disp.SendMonitorLayout = fake_send;
        // Cleared for every case, so a count of 1 belongs to this call and not to the one before.
        g_sent_count = 0;
        EXPECT_EQ(ffi_disp_send_monitor_layout(&disp, c.w, c.h), 42u);
        EXPECT_EQ(g_sent_count, 1u);
        EXPECT_EQ(g_sent.Width, c.sent_w) << c.w;
        EXPECT_EQ(g_sent.Height, c.sent_h) << c.h;
        EXPECT_EQ(g_sent.Flags, DISPLAY_CONTROL_MONITOR_PRIMARY);
        EXPECT_EQ(g_sent.Left, 0);
        EXPECT_EQ(g_sent.Top, 0);
        EXPECT_EQ(g_sent.DesktopScaleFactor, 100u);
        EXPECT_EQ(g_sent.DeviceScaleFactor, 100u);
    }
    g_sent_count = 0;
    // With no context, or a context whose callback slot is empty, there is nothing to call: the
    // result is 0 instead of 42, and the cleared count shows that fake_send was not reached.
    EXPECT_EQ(ffi_disp_send_monitor_layout(nullptr, 800, 600), 0u);
    DispClientContext no_slot{};
    EXPECT_EQ(ffi_disp_send_monitor_layout(&no_slot, 800, 600), 0u);
    EXPECT_EQ(g_sent_count, 0u);
}

// Filled by fake_verify; if it is still empty after a clear, the callback was not called.
std::vector<std::string> g_cert_args;
// Accepts a null host but makes strings straight from subject, issuer and fingerprint, which
// therefore must not be null. The answer 2 differs from the 0 of a refusal, so the test can tell
// whose decision came back.
uint32_t fake_verify(rdpContext*, const char* host, uint16_t port, const char* subject, const char* issuer,
                     const char* fingerprint) {
    g_cert_args = {host ? host : "(null)", std::to_string(port), subject, issuer, fingerprint};
    return 2;
}

// Returns empty text when the file cannot be opened, so the caller has to check for that.
std::string read_text_file(const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

// The certificate as FreeRDP hands it over (PEM, the server's own first), against what openssl reads in it.
TEST(CertificateForwarding, ServerCertificateReachesTheDecision) {
    TempHome home;
    const TestCa ca = make_test_ca(home.path().string());
    const std::string server = read_text_file(ca.cert_file);
    const std::string chain = server + read_text_file(ca.ca_file);
    ASSERT_FALSE(server.empty());
    std::string fingerprint = run_process({"/usr/bin/openssl", "x509", "-noout", "-fingerprint", "-sha256", "-in",
                                           ca.cert_file})
                                  .out;
    // Keeps what follows the '=' in openssl's output. Without one, find gives npos, adding 1 wraps
    // to 0 and the whole text stays, which the length check below then catches.
    fingerprint = fingerprint.substr(fingerprint.find('=') + 1);
    fingerprint.erase(fingerprint.find_last_not_of("\n") + 1);
    // openssl prints upper-case digits, while the callback is expected to receive lower-case ones.
    for (auto& ch : fingerprint)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // 32 bytes make 64 digits, and 31 colons between them bring the length to 95.
    ASSERT_EQ(fingerprint.size(), 95u); // lower-case, colon-separated SHA-256: what pins were stored as

    Instance i;
    ffi_register_certificate_callbacks(i.instance);
    ASSERT_NE(i.instance->VerifyX509Certificate, nullptr);
    // Goes through the hook in the instance, as FreeRDP would, and passes the length without a
    // terminating zero.
    auto verify = [&](const std::string& pem, const char* host, UINT16 port) {
        return i.instance->VerifyX509Certificate(i.instance, reinterpret_cast<const BYTE*>(pem.data()), pem.size(),
                                                 host, port, 0);
    };
    // The setter takes no instance, so the callback is not tied to this one and is cleared
    // explicitly. Without a callback the certificate is refused with 0.
    ffi_set_cert_verify_cb(nullptr);
    g_cert_args.clear();
    EXPECT_EQ(verify(chain, "h", 1), 0);
    ffi_set_cert_verify_cb(fake_verify);
    // The server certificate alone and the one followed by its CA must give the same five values,
    // which shows that the first certificate is described and not the last.
    for (const std::string* pem : {&server, &chain}) {
        EXPECT_EQ(verify(*pem, "127.0.0.1", 3389), 2);
        ASSERT_EQ(g_cert_args.size(), 5u);
        EXPECT_EQ(g_cert_args[0], "127.0.0.1");
        EXPECT_EQ(g_cert_args[1], "3389");
        EXPECT_NE(g_cert_args[2].find("CN = 127.0.0.1"), std::string::npos) << g_cert_args[2];
        EXPECT_NE(g_cert_args[3].find("CN = Norvak throw-away test CA"), std::string::npos) << g_cert_args[3];
        EXPECT_EQ(g_cert_args[4], fingerprint);
    }
    // What cannot be read as a certificate is refused without asking.
    g_cert_args.clear();
    EXPECT_EQ(verify("-----BEGIN CERTIFICATE-----\nnot base64\n-----END CERTIFICATE-----\n", "h", 1), 0);
    EXPECT_EQ(verify(std::string(), "h", 1), 0);
    // fake_verify is still set here, so the empty list proves that the refusals were made before
    // it was asked.
    EXPECT_TRUE(g_cert_args.empty());
}

std::vector<std::string> g_token_args;
// Records what was forwarded and leaves the token pointer alone, so these tests cover the
// arguments and the result but not the delivery of a token.
int fake_token(freerdp*, int, char**, size_t count, const char* scope, const char* req_cnf) {
    g_token_args = {std::to_string(count), scope ? scope : "(null)", req_cnf ? req_cnf : "(null)"};
    return TRUE;
}

// GetAccessToken takes a variable argument list, and the count says how many strings follow it.
// Reading more than were passed would be undefined, so the ones left out must arrive as null:
// count 1 with "scope" is recorded as "1", "scope", "(null)".
TEST(AccessTokenForwarding, ScopeAndReqCnfByCount) {
    Instance i;
    ffi_register_aad_callback(i.instance);
    char* token = nullptr;
    // As with the certificate callback, the setter takes no instance; with none set, the request
    // must fail.
    ffi_set_access_token_cb(nullptr);
    EXPECT_FALSE(i.instance->GetAccessToken(i.instance, ACCESS_TOKEN_TYPE_AAD, &token, 0));
    ffi_set_access_token_cb(fake_token);
    EXPECT_TRUE(i.instance->GetAccessToken(i.instance, ACCESS_TOKEN_TYPE_AAD, &token, 0));
    EXPECT_EQ(g_token_args, (std::vector<std::string>{"0", "(null)", "(null)"}));
    EXPECT_TRUE(i.instance->GetAccessToken(i.instance, ACCESS_TOKEN_TYPE_AAD, &token, 1, "scope"));
    EXPECT_EQ(g_token_args, (std::vector<std::string>{"1", "scope", "(null)"}));
    EXPECT_TRUE(i.instance->GetAccessToken(i.instance, ACCESS_TOKEN_TYPE_AAD, &token, 2, "scope", "cnf"));
    EXPECT_EQ(g_token_args, (std::vector<std::string>{"2", "scope", "cnf"}));
}

TEST(NullHandling, AccessorsAndSendersTolerateNull) {
    EXPECT_EQ(ffi_get_context(nullptr), nullptr);
    EXPECT_EQ(ffi_get_settings(nullptr), nullptr);
    EXPECT_EQ(ffi_get_gdi(nullptr), nullptr);
    EXPECT_EQ(ffi_context_get_instance(nullptr), nullptr);
    EXPECT_EQ(ffi_load_bundled_channels(nullptr, nullptr, 0), 0);
    EXPECT_EQ(ffi_cliprdr_get_last_requested_format(nullptr), 0u);
    EXPECT_EQ(ffi_cliprdr_send_data_request(nullptr, 13), 0u);
    EXPECT_EQ(ffi_get_gdi_invalid_rects(nullptr, nullptr, 0), 0u);
    ffi_send_mouse_event(nullptr, 0, 1, 2);
    ffi_send_keyboard_event(nullptr, 0, 0x1E);
    EXPECT_EQ(ffi_wait_for_session_events(nullptr, nullptr, 1), 0);
    EXPECT_EQ(ffi_descriptor_event_new(-1), nullptr);
    ffi_descriptor_event_free(nullptr);
}

// The session thread waits for the network and its input queue at once: an event queued for it ends the
// wait there and then, and once taken the wait lasts its time again.
TEST(SessionWait, AnEventQueuedForTheSessionEndsItsWait) {
    rdp::InputQueue queue;
    ASSERT_GE(queue.wake_descriptor(), 0);
    ffi_descriptor_event* wake = ffi_descriptor_event_new(queue.wake_descriptor());
    ASSERT_NE(wake, nullptr);
    EXPECT_EQ(ffi_wait_for_session_events(nullptr, wake, 20), 0) << "nothing queued: the time passes";

    std::thread sender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        queue.try_send(rdp::RdpInputEvent::keyboard(0, 0x1E));
        queue.try_send(rdp::RdpInputEvent::keyboard(0x8000, 0x1E));
    });
    // Far longer than any test runs: only the queued key can end it.
    EXPECT_EQ(ffi_wait_for_session_events(nullptr, wake, 600000), 2);
    sender.join();
    queue.clear_wake();
    int taken = 0;
    while (queue.try_receive())
        ++taken;
    EXPECT_EQ(taken, 2);
    EXPECT_EQ(ffi_wait_for_session_events(nullptr, wake, 20), 0) << "taken: the wait lasts its time again";
    // An event that comes after the queue was emptied wakes it again.
    queue.try_send(rdp::RdpInputEvent::keyboard(0, 0x1F));
    EXPECT_EQ(ffi_wait_for_session_events(nullptr, wake, 600000), 2);
    ffi_descriptor_event_free(wake);
}

} // namespace
