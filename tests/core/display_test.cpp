// The engine's registries and display control: sizes kept until the display-control channel connects,
// the lock-ordered clipboard-context removal, and the add-in directory hand-off.
#include <gtest/gtest.h>

#include <freerdp/client/disp.h>
#include <freerdp/freerdp.h>
#include <mutex>

#include "log.h"
#include "rdp/addins.h"
#include "rdp/clipboard.h"
#include "rdp/display.h"
#include "rdp/engine_state.h"
#include "rdp/session_context.h"
#include "support/temp_home.h"

namespace {

// Global because fake_send is a plain function pointer with no room for test state. Each Fixture
// clears it, so sizes from an earlier test do not count.
std::vector<std::pair<uint32_t, uint32_t>> g_sent;
// Stands in for the channel's send function and records the first monitor of the layout. The 0 it
// returns means success and is the status that appears in the expected log line.
UINT fake_send(DispClientContext*, UINT32, DISPLAY_CONTROL_MONITOR_LAYOUT* monitors) {
    g_sent.emplace_back(monitors[0].Width, monitors[0].Height);
    return 0;
}

// A real FreeRDP instance that is never connected, an engine state of its own and a display
// channel whose sends are recorded. Tests decide for themselves when to register the instance and
// when the channel connects, since that order is what several of them are about.
struct Fixture {
    Fixture() {
        logging::init_with(logging::Filter(), false, [this](const std::string& line) {
            std::lock_guard lock(mutex);
            lines.push_back(line);
        });
        instance = freerdp_new();
        // freerdp_context_new works from the context size and callbacks set on the instance, so
        // preparation comes before it.
        ffi_prepare_instance(instance);
        freerdp_context_new(instance);
        session.instance = instance;
        session.engine = engine;
        disp.SendMonitorLayout = fake_send;
        g_sent.clear();
    }
    // The registries hold plain pointers to the instance and to `disp`, so the entries go before
    // the instance is freed. Some tests have already removed theirs, so removing an absent tab has
    // to be accepted. The log sink is replaced because the old one points into this object.
    ~Fixture() {
        rdp::unregister_disp_context(*engine, tab);
        rdp::unregister_instance(*engine, tab);
        ffi_free_instance(instance);
        logging::init_with(logging::Filter::nothing(), false, [](const std::string&) {});
    }
    // Looks for the text anywhere in a line, so tests can leave out parts they do not care about.
    bool logged(const std::string& text) {
        std::lock_guard lock(mutex);
        for (const auto& l : lines)
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }
    TempHome home;
    std::mutex mutex;
    std::vector<std::string> lines;
    freerdp* instance;
    std::shared_ptr<rdp::EngineState> engine = std::make_shared<rdp::EngineState>();
    rdp::SessionContext session;
    DispClientContext disp{};
    uint32_t tab = 41;
};

TEST(DisplayControl, PendingSizeIsAppliedWhenTheChannelConnects) {
    // An odd size is sent rounded down to even numbers, 1365x767 as 1364x766, while the log shows
    // the size that was asked for. Of two requests before the connection only the later one is
    // sent, and without a request nothing is.
    struct Case {
        std::vector<std::pair<uint32_t, uint32_t>> requests;
        std::vector<std::pair<uint32_t, uint32_t>> sent;
        std::string line;
    };
    for (const auto& c : std::vector<Case>{
             {{{1365, 767}}, {{1364, 766}}, "disp: channel connected (tab 41), applied pending size 1365x767 (send status=0)"},
             {{{800, 600}, {1024, 768}}, {{1024, 768}}, "applied pending size 1024x768"},
             {{}, {}, "disp: channel connected (tab 41), no pending size yet"}}) {
        Fixture f;
        rdp::register_instance(*f.engine, f.tab, f.instance);
        for (auto [w, h] : c.requests)
            rdp::set_desired_size(*f.engine, f.tab, w, h);
        rdp::disp_connected(f.session, &f.disp);
        EXPECT_EQ(g_sent, c.sent);
        EXPECT_TRUE(f.logged(c.line)) << c.line;
        EXPECT_EQ(rdp::get_disp_context(*f.engine, f.tab).value_or(nullptr), &f.disp);
        // Removing the channel also drops the wanted size, so a later connection of the same tab
        // does not inherit it.
        rdp::unregister_disp_context(*f.engine, f.tab);
        EXPECT_FALSE(rdp::get_disp_context(*f.engine, f.tab));
        EXPECT_FALSE(rdp::get_desired_size(*f.engine, f.tab));
    }
}

TEST(DisplayControl, ChannelConnectedBeforeRegistrationIsAttachedThen) {
    Fixture f;
    rdp::set_desired_size(*f.engine, f.tab, 1920, 1200);
    // The instance is not registered yet, so the channel cannot be matched to a tab and nothing is
    // sent. The channel has to be remembered, because registering the instance below attaches it
    // and sends the waiting size.
    rdp::disp_connected(f.session, &f.disp);
    EXPECT_FALSE(rdp::get_disp_context(*f.engine, f.tab));
    EXPECT_TRUE(g_sent.empty());
    rdp::register_instance(*f.engine, f.tab, f.instance);
    EXPECT_EQ(rdp::get_disp_context(*f.engine, f.tab).value_or(nullptr), &f.disp);
    EXPECT_EQ(g_sent, (std::vector<std::pair<uint32_t, uint32_t>>{{1920, 1200}}));
}

TEST(DisplayControl, ADesktopThatTakesAnotherSizeIsAskedAgainOncePerRequest) {
    using Sizes = std::vector<std::pair<uint32_t, uint32_t>>;
    Fixture f;
    f.session.tab_id = f.tab;
    rdp::server_desktop_resized(f.session, 800, 700); // nothing asked for yet
    // set_desired_size only stores the size; with no channel there is nothing to send it through.
    rdp::set_desired_size(*f.engine, f.tab, 744, 652);
    rdp::server_desktop_resized(f.session, 800, 700); // no channel yet: it sends the size when it connects
    rdp::register_instance(*f.engine, f.tab, f.instance);
    rdp::disp_connected(f.session, &f.disp);
    EXPECT_EQ(g_sent, (Sizes{{744, 652}}));
    // The server's session starts at the connect's size after the layout went out during its login.
    rdp::server_desktop_resized(f.session, 800, 700);
    EXPECT_EQ(g_sent, (Sizes{{744, 652}, {744, 652}}));
    EXPECT_TRUE(f.logged("disp: server desktop 800x700 is not the requested 744x652, asked again (tab 41"));
    // The one repeat for 744x652 has been used by the report above, so this third size gets no
    // answer. The matching size after it needs none, and the count stays at 2.
    rdp::server_desktop_resized(f.session, 640, 480); // a server that will not take the size is not pressed
    rdp::server_desktop_resized(f.session, 744, 652);
    EXPECT_EQ(g_sent.size(), 2u);
    // request_desktop_size sends at once and allows one new repeat. The 744x652 report differs
    // from 1000x600 and uses it, and the 800x700 report then sends nothing, which gives four sends
    // in all.
    rdp::request_desktop_size(*f.engine, f.tab, 1000, 600);
    rdp::server_desktop_resized(f.session, 744, 652);
    rdp::server_desktop_resized(f.session, 800, 700);
    EXPECT_EQ(g_sent, (Sizes{{744, 652}, {744, 652}, {1000, 600}, {1000, 600}}));
}

TEST(Registries, ClipboardContextGoesWithTheInstanceEntry) {
    Fixture f;
    // A made-up address is enough, since the registry calls here store and compare the pointer
    // without following it.
    auto* clip = reinterpret_cast<CliprdrClientContext*>(0x1234);
    rdp::register_instance(*f.engine, f.tab, f.instance);
    rdp::register_cliprdr_context(*f.engine, f.instance, clip);
    EXPECT_EQ(rdp::get_tab_id_for_instance(*f.engine, f.instance), f.tab);
    rdp::unregister_instance(*f.engine, f.tab);
    // The clipboard context is filed under the instance, and removal by tab looks up the instance
    // first. During teardown the clipboard context therefore has to go before the instance entry,
    // or it stays behind as it does here.
    rdp::unregister_cliprdr_context(*f.engine, f.tab); // after the instance is gone: removes nothing
    EXPECT_EQ(rdp::get_cliprdr_context_for_instance(*f.engine, f.instance).value_or(nullptr), clip);
    // Registering again restores the link from tab to instance, and the same removal now finds the
    // context.
    rdp::register_instance(*f.engine, f.tab, f.instance);
    rdp::unregister_cliprdr_context(*f.engine, f.tab);
    EXPECT_FALSE(rdp::get_cliprdr_context_for_instance(*f.engine, f.instance));
    EXPECT_FALSE(rdp::get_tab_id_for_instance(*f.engine, nullptr));
}

TEST(Registries, ActiveTabAndInputChannels) {
    Fixture f;
    rdp::activate_tab(*f.engine, static_cast<int32_t>(f.tab));
    rdp::register_instance(*f.engine, f.tab, f.instance);
    rdp::unregister_instance(*f.engine, f.tab);
    // The active tab is a separate value: unregistering the instance does not reset it. It is
    // signed so that -1 can stand for no active tab.
    EXPECT_EQ(f.engine->ACTIVE_TAB_ID.load(), static_cast<int32_t>(f.tab));
    rdp::activate_tab(*f.engine, -1);

    EXPECT_FALSE(rdp::get_input_channel(*f.engine, 9999));
    auto first = std::make_shared<rdp::InputQueue>();
    auto second = std::make_shared<rdp::InputQueue>();
    rdp::register_input_channel(*f.engine, 9999, first);
    // A second registration under the same tab replaces the first. The use count below shows that
    // the registry has let go of the old queue.
    rdp::register_input_channel(*f.engine, 9999, second);
    EXPECT_EQ(rdp::get_input_channel(*f.engine, 9999).value_or(nullptr), second);
    EXPECT_EQ(first.use_count(), 1);
    rdp::unregister_input_channel(*f.engine, 9999);
    EXPECT_FALSE(rdp::get_input_channel(*f.engine, 9999));
}

TEST(AddinDirectory, ZeroByteStoresAndLogsNothing) {
    Fixture f;
    rdp::init_bundled_addins(NORVAK_ADDIN_BUILD_DIR);
    EXPECT_TRUE(f.logged("FreeRDP addin provider registered, path: " NORVAK_ADDIN_BUILD_DIR));
    f.lines.clear();
    // The length is given because the zero byte would otherwise end the string: 6 characters, the
    // zero and 'b' make 8. As a C path it would be cut to /tmp/a, a different directory.
    rdp::init_bundled_addins(std::string("/tmp/a\0b", 8));
    EXPECT_TRUE(f.lines.empty());
    // The earlier directory still serves.
    EXPECT_NE(ffi_addin_provider("rdpsnd", "pulse", nullptr, 0), nullptr);
    // A directory that is not valid UTF-8 is taken as text: the invalid byte becomes U+FFFD.
    f.lines.clear();
    rdp::init_bundled_addins(NORVAK_ADDIN_BUILD_DIR "/\xFF");
    EXPECT_TRUE(f.logged("FreeRDP addin provider registered, path: " NORVAK_ADDIN_BUILD_DIR "/\uFFFD"));
    rdp::init_bundled_addins("");
    EXPECT_TRUE(f.logged("FreeRDP addin provider registered, path: "));
    EXPECT_EQ(ffi_addin_provider("rdpsnd", "pulse", nullptr, 0), nullptr);
}

} // namespace
