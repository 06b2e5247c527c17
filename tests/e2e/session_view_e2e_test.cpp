// The real main window under X against FreeRDP's shadow server on loopback: connect through the
// inspector and the certificate dialog, see the remote screen, move the pointer and type keys in the
// session view and watch them land on the server's display, then disconnect from the toolbar.
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>

#include "app/certificate_handlers.h"
#include "app/controller.h"
#include "app/input_mapping.h"
#include "app/tree_model.h"
#include "db/database.h"
#include "log.h"
#include "rdp/addins.h"
#include "rdp/input_events.h"
#include "support/event_loop.h"
#include "support/process.h"
#include "support/quick_items.h"
#include "support/rdp_peers.h"
#include "support/temp_home.h"
#include "window/renderer_choice.h"

namespace {

// A named item inside the section a Loader made (the section itself without a name).
QQuickItem* find_item(QQuickItem* root, const char* loader, const char* name) {
    QQuickItem* section = find_named(root, QString::fromLatin1(loader));
    if (!section)
        return nullptr;
    return name ? find_named(section, QString::fromLatin1(name)) : section;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class SessionViewE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        client_ = std::make_unique<Xvfb>(1280, 800);
        ASSERT_TRUE(client_->ok());
        setenv("DISPLAY", client_->display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        logging::init_with(logging::Filter(), false, [](const std::string&) {});
        rdp::init_bundled_addins(NORVAK_ADDIN_BUILD_DIR);
        rdp::ensure_crypto_providers();
        static int argc = 1;
        static char arg0[] = "session_view_e2e";
        static char* argv[] = {arg0, nullptr};
        app_ = std::make_unique<QGuiApplication>(argc, argv);
        renderer::choose(); // as start-up does

        auto created = MainWindow::create();
        ASSERT_TRUE(created) << created.error().describe();
        window_ = created.value();
        tofu::set_prompt_handler(
            [weak = window_->weak()](const tofu::CertPrompt& p) { return prompt_certificate_trust(weak, p); });
        window_->on_certificate_response(on_certificate_response);
        auto opened = db::Database::open();
        ASSERT_TRUE(opened);
        controller_ = Controller{window_->weak(), std::make_shared<db::SharedDatabase>(std::move(opened.value())),
                                 std::make_shared<SessionRegistries>()};
        connect_remaining_handlers(*window_, controller_);
        window_->window()->setPosition(0, 0);
        window_->window()->show();
        window_->window()->requestActivate();
        ASSERT_TRUE(wait_until([&] { return window_->window()->isExposed(); }, 10000));
    }
    void TearDown() override {
        if (window_) {
            for (const auto& tab : std::vector<ConnectionTab>(window_->tabs()))
                window_->close_tab(tab.id);
            wait_until([&] {
                std::lock_guard lock(controller_.sessions->stop_flags->mutex);
                return controller_.sessions->stop_flags->flags.empty();
            }, 20000);
            tofu::set_prompt_handler(nullptr);
        }
        window_.reset();
        app_.reset();
    }

    QQuickItem* root() { return window_->window()->contentItem(); }

    // Runs an X client on the main window's display while our event loop keeps going.
    void client_run(const std::vector<std::string>& argv) {
        ASSERT_EQ(client_->run(argv), 0) << argv.front();
        settle(30);
    }
    void settle(int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        }
    }
    QPoint global(QQuickItem* item, QPointF local) { return item->mapToGlobal(local).toPoint(); }
    void click_at(QPoint p) {
        client_run({"xdotool", "mousemove", "--sync", std::to_string(p.x()), std::to_string(p.y())});
        client_run({"xdotool", "click", "1"});
    }
    void click_item(QQuickItem* item) { click_at(global(item, {item->width() / 2, item->height() / 2})); }

    std::unique_ptr<Xvfb> client_;
    std::unique_ptr<QGuiApplication> app_;
    TempHome home_;
    MainWindowPtr window_;
    Controller controller_;
};

TEST_F(SessionViewE2E, ConnectSeeMoveTypeDisconnect) {
    Xvfb server_display(1024, 768);
    ASSERT_TRUE(server_display.ok());
    ShadowOptions exact; // no graphics pipeline: exact pixels
    exact.codec = ServerCodec::Bitmaps;
    // The server now and then fails to come up on a busy machine; a fresh start gets past it.
    std::optional<ShadowServer> started;
    for (int attempt = 0; attempt < 3 && !(started && started->ok()); ++attempt) {
        started.reset();
        started.emplace(server_display, home_.path() / "shadow", exact);
    }
    ASSERT_TRUE(started && started->ok());
    ShadowServer& server = *started;
    // Only now: Xvfb resets its screen when its last client leaves, and the server stays connected.
    ASSERT_EQ(server_display.run({"xsetroot", "-solid", "#1040c0"}), 0);

    // A stored connection, selected and filled in as the sidebar and the details loader would.
    window_->add_server("Shadow");
    ASSERT_EQ(window_->servers().size(), 1u);
    window_->set_selected_id(window_->servers()[0].id);
    window_->set_selected_name("Shadow");
    window_->set_selected_is_folder(false);
    window_->set_server_ip("127.0.0.1");
    window_->set_server_port(std::to_string(server.port()));
    window_->set_server_username("test");
    window_->set_server_password("secret");
    window_->set_server_resolution("1024x768");
    window_->set_server_audio(false);
    settle(200);

    // Connect in the inspector; the new certificate is asked about and accepted for this session.
    QQuickItem* connect = find_item(root(), "inspector_section", "connectButton");
    ASSERT_TRUE(connect);
    click_item(connect);
    ASSERT_TRUE(wait_until([&] { return window_->cert_dialog_visible() || !window_->connection_error().empty(); }, 20000));
    ASSERT_TRUE(window_->cert_dialog_visible()) << window_->connection_error();
    settle(100);
    QQuickItem* accept = find_item(root(), "certificate_dialog", "connectButton");
    ASSERT_TRUE(accept);
    click_item(accept);
    ASSERT_TRUE(wait_until([&] { return window_->active_frame() != nullptr; }, 20000)) << window_->connection_error();
    ASSERT_TRUE(wait_until([&] { return !window_->connecting(); }, 5000));

    QQuickItem* view = find_item(root(), "session_section", nullptr);
    ASSERT_TRUE(view);
    view = qobject_cast<QQuickItem*>(view->property("item").value<QObject*>());
    ASSERT_TRUE(view);
    settle(300);
    // The remote screen in a screenshot of the main window's display: the server's blue in the middle
    // of the view and the black letterbox bands above and below it (1024 x 768 in a wider-than-tall view).
    const QPoint centre = global(view, {view->width() / 2, view->height() / 2});
    auto pixel = [&](const std::vector<uint8_t>& rgb, QPoint p) {
        const size_t i = (size_t(p.y()) * 1280 + size_t(p.x())) * 3;
        return std::array<int, 3>{rgb[i], rgb[i + 1], rgb[i + 2]};
    };
    ASSERT_TRUE(wait_until([&] {
        auto shot = client_->root_rgb();
        return shot.size() == 1280u * 800 * 3 && pixel(shot, centre) == std::array<int, 3>{0x10, 0x40, 0xc0};
    }, 10000)) << (client_->run({"import", "-window", "root", "/tmp/session_view_e2e.png"}), "screenshot in /tmp/session_view_e2e.png");
    const double vw = view->width(), vh = view->height();
    ASSERT_LT(vw / vh, 1024.0 / 768.0);
    const double band = (vh - vw * 768.0 / 1024.0) / 2;
    ASSERT_GT(band, 4);
    EXPECT_EQ(pixel(client_->root_rgb(), global(view, {vw / 2, band / 2})), (std::array<int, 3>{0, 0, 0}));

    // Partial updates of the server's screen: each rectangle shows where the letterbox puts it, and
    // the rest of the picture stays as it was.
    auto on_view = [&](double sx, double sy) { return global(view, {vw * sx / 1024, band + (vh - 2 * band) * sy / 768}); };
    const struct {
        int x, y, w, h;
        const char* colour;
        std::array<int, 3> rgb;
    } patches[] = {{100, 100, 200, 150, "#e02020", {0xe0, 0x20, 0x20}},
                   {700, 500, 120, 90, "#20e040", {0x20, 0xe0, 0x40}},
                   {150, 600, 60, 60, "#f0f010", {0xf0, 0xf0, 0x10}}};
    for (const auto& p : patches) {
        const std::string fill = "from Xlib import display, X\n"
                                 "d = display.Display(); s = d.screen(); r = s.root\n"
                                 "c = s.default_colormap.alloc_named_color('" + std::string(p.colour) + "').pixel\n"
                                 "g = r.create_gc(foreground=c)\n"
                                 "r.fill_rectangle(g, " + std::to_string(p.x) + ", " + std::to_string(p.y) + ", " +
                                 std::to_string(p.w) + ", " + std::to_string(p.h) + ")\nd.sync()\n";
        ASSERT_EQ(server_display.run({"/usr/bin/python3", "-c", fill}), 0);
        const QPoint inside = on_view(p.x + p.w / 2.0, p.y + p.h / 2.0);
        EXPECT_TRUE(wait_until([&] { return pixel(client_->root_rgb(), inside) == p.rgb; }, 10000)) << p.colour;
    }
    const auto shot = client_->root_rgb();
    for (const auto& p : patches)
        EXPECT_EQ(pixel(shot, on_view(p.x + p.w / 2.0, p.y + p.h / 2.0)), p.rgb) << p.colour;
    EXPECT_EQ(pixel(shot, on_view(500, 300)), (std::array<int, 3>{0x10, 0x40, 0xc0})) << "untouched stays";

    // The pointer over the view lands on the server's display where the letterbox puts it.
    const struct {
        double fx, fy; // fraction of the picture
    } spots[] = {{0.5, 0.5}, {0.25, 0.75}, {0.9, 0.1}};
    for (const auto& s : spots) {
        const QPointF local(vw * s.fx, band + (vh - 2 * band) * s.fy);
        const QPoint p = global(view, local);
        client_run({"xdotool", "mousemove", "--sync", std::to_string(p.x()), std::to_string(p.y())});
        const int ex = int(1024 * s.fx), ey = int(768 * s.fy);
        std::string where;
        const bool landed = wait_until([&] {
            auto r = run_process({"/usr/bin/xdotool", "getmouselocation"}, {{"DISPLAY", server_display.display()}});
            where = r.out;
            std::smatch m;
            if (!std::regex_search(r.out, m, std::regex(R"(x:(\d+) y:(\d+))")))
                return false;
            return std::abs(std::stoi(m[1]) - ex) <= 2 && std::abs(std::stoi(m[2]) - ey) <= 2;
        }, 5000);
        EXPECT_TRUE(landed) << "expected about " << ex << "," << ey << ", server says " << where;
    }

    // Keys typed in the view reach the server's display as the same keys.
    const std::string xev_log = (home_.path() / "xev.log").string();
    const int fd = open(xev_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ChildProcess xev({"xev", "-root", "-event", "keyboard"}, {"DISPLAY=" + server_display.display()}, fd);
    close(fd);
    settle(500);
    click_at(centre); // the press also gives the view the keyboard focus
    settle(100);
    client_run({"xdotool", "key", "--delay", "40", "a", "shift+1", "Left", "F5", "ctrl+c"});
    // xdotool lets go of a chord's modifier first, so the server sees "1" released after Shift.
    const std::vector<std::string> expected = {"+a",  "-a",   "+Shift_L", "+exclam",   "-Shift_L", "-1", "+Left",
                                               "-Left", "+F5", "-F5",     "+Control_L", "+c",       "-Control_L", "-c"};
    std::vector<std::string> seen;
    wait_until(
        [&] {
            seen = xev_key_events(slurp(xev_log));
            return seen.size() >= expected.size();
        },
        8000);
    EXPECT_EQ(seen, expected) << slurp(xev_log);

    // Keypad keys arrive as the keypad's own keys, not as the main keys that type the same text. The
    // remote display's own Num Lock decides whether the keypad's 7 is a digit or Home, as on a real
    // keyboard: Num Lock pressed in the view reaches it too, so with Num Lock on keypad 7 arrives as 7.
    // xdotool names a keypad key by its level without Num Lock: with Num Lock on, "KP_Home" presses the
    // key that types 7.
    ASSERT_TRUE(window_->lock_keys()) << "the X display tells its lock keys";
    EXPECT_FALSE(window_->lock_keys()->num);
    client_run({"xdotool", "key", "Num_Lock"});
    EXPECT_TRUE(wait_until([&] { return window_->lock_keys()->num; }, 2000)); // as the window reads it
    client_run(
        {"xdotool", "key", "--delay", "40", "KP_Multiply", "KP_Add", "KP_Subtract", "KP_Divide", "KP_Home"});
    client_run({"xdotool", "key", "Num_Lock"});
    client_run({"xdotool", "key", "KP_Home"});
    EXPECT_FALSE(window_->lock_keys()->num);
    std::vector<std::string> keypad = expected;
    for (const char* k : {"+Num_Lock", "-Num_Lock", "+KP_Multiply", "-KP_Multiply", "+KP_Add", "-KP_Add",
                          "+KP_Subtract", "-KP_Subtract", "+KP_Divide", "-KP_Divide", "+KP_7", "-KP_7",
                          "+Num_Lock", "-Num_Lock", "+KP_Home", "-KP_Home"})
        keypad.push_back(k);
    wait_until(
        [&] {
            seen = xev_key_events(slurp(xev_log));
            return seen.size() >= keypad.size();
        },
        8000);
    EXPECT_EQ(seen, keypad) << slurp(xev_log);

    // A held key repeats its press as a real keyboard does and is released once; the server's display
    // ends with the key up.
    std::vector<std::pair<std::string, bool>> raised;
    auto& key_handler = window_->state()->rdp_key_event_handler;
    const auto real_handler = key_handler;
    key_handler = [inner = real_handler, &raised](const KeyPress& key, bool pressed) {
        raised.emplace_back(input_mapping::key_text(key), pressed);
        inner(key, pressed);
    };
    client_run({"xdotool", "keydown", "b"});
    settle(1200);
    client_run({"xdotool", "keyup", "b"});
    settle(200);
    key_handler = real_handler;
    // Qt recognises X's repeat pairs by peeking at the queue, so a loaded machine may let one through as
    // a real release; passing them all on would make releases as many as presses.
    const auto presses = std::count(raised.begin(), raised.end(), std::make_pair(std::string("b"), true));
    const auto releases = std::count(raised.begin(), raised.end(), std::make_pair(std::string("b"), false));
    EXPECT_GE(presses, 3);
    EXPECT_GE(releases, 1);
    EXPECT_LT(releases * 2, presses);
    ASSERT_FALSE(raised.empty());
    EXPECT_EQ(raised.back(), std::make_pair(std::string("b"), false));
    std::vector<std::string> all;
    EXPECT_TRUE(wait_until(
        [&] {
            all = xev_key_events(slurp(xev_log));
            return !all.empty() && all.back() == "-b";
        },
        5000));
    xev.stop();

    // Disconnect from the toolbar: the pointer near the top reveals it.
    const QPoint top = global(view, {vw / 2, 30});
    client_run({"xdotool", "mousemove", "--sync", std::to_string(top.x()), std::to_string(top.y() + 40)});
    client_run({"xdotool", "mousemove", "--sync", std::to_string(top.x() - 100), std::to_string(top.y() + 30)});
    ASSERT_TRUE(wait_until([&] { return view->property("toolbar_visible").toBool(); }, 2000));
    settle(300);
    QQuickItem* disconnect = find_named(view, "disconnectButton");
    ASSERT_TRUE(disconnect);
    click_item(disconnect);
    EXPECT_TRUE(wait_until([&] { return window_->tabs().empty() && window_->active_tab() == -1; }, 5000));
}

} // namespace
