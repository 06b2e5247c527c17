// Every property default and every callback of the window contract, on a headless window.
#include <QIcon>
#include <QImage>
#include <QVariant>
#include <fmt/format.h>
#include <thread>
#include <gtest/gtest.h>

#include "app/ui_thread.h"
#include "support/event_loop.h"
#include "window/main_window.h"

TEST(MainWindowContract, PropertyDefaults) {
    auto window = MainWindow::create_headless();
    const struct {
        const char* name;
        QVariant value;
    } cases[] = {
        {"active_tab", -1},
        {"cert_changed", false},
        {"cert_fingerprint", QString()},
        {"cert_host", QString()},
        {"cert_issuer", QString()},
        {"cert_subject", QString()},
        {"cert_trust_always", false},
        {"cert_dialog_visible", false},
        {"connection_error", QString()},
        {"connection_error_title", QString()},
        {"connecting", false},
        {"new_folder_name", QString()},
        {"new_server_name", QString()},
        {"pending_delete_id", -1},
        {"pending_delete_name", QString()},
        {"rename_text", QString()},
        {"toast_message", QString()},
        {"selected_is_folder", false},
        {"selected_id", -1},
        {"selected_name", QString()},
        {"server_audio", true},
        {"server_clipboard", true},
        {"server_ip", QString()},
        {"server_password", QString()},
        {"server_port", QString("3389")},
        {"server_quality", QString("Medium")},
        {"server_resolution", QString("Adaptive")},
        {"server_security", QString("Auto")},
        {"server_username", QString()},
        {"sidebar_visible", true},
        {"toolbar_pinned", false},
    };
    for (const auto& c : cases) {
        const QVariant actual = window->state()->property(c.name);
        ASSERT_TRUE(actual.isValid()) << c.name;
        EXPECT_EQ(actual, c.value) << c.name;
    }
    // Every declared property is in the table above, plus the frame and the two models.
    const QMetaObject* meta = window->state()->metaObject();
    EXPECT_EQ(meta->propertyCount() - meta->propertyOffset(), int(std::size(cases)) + 3);
    EXPECT_TRUE(window->state()->active_frame().isNull());
    EXPECT_EQ(window->state()->servers()->count(), 0);
    EXPECT_EQ(window->state()->tabs()->count(), 0);
    EXPECT_FALSE(window->theme_dark());
}

TEST(MainWindowContract, EveryCallbackReachesItsHandlerOnce) {
    auto window = MainWindow::create_headless();
    WindowState* s = window->state();
    std::vector<std::string> raised;
    auto note = [&](std::string what) { raised.push_back(std::move(what)); };

    struct Case {
        const char* name;
        std::function<void()> install;
        std::function<void()> raise_from_ui; // as QML raises it
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"add_folder", [&] { window->on_add_folder([&](const std::string& n) { note("add_folder " + n); }); },
         [&] { s->add_folder("F"); }, "add_folder F"},
        {"add_server", [&] { window->on_add_server([&](const std::string& n) { note("add_server " + n); }); },
         [&] { s->add_server("S"); }, "add_server S"},
        {"certificate_response",
         [&] { window->on_certificate_response([&](int c) { note("cert " + std::to_string(c)); }); },
         [&] { s->certificate_response(2); }, "cert 2"},
        {"close_tab", [&] { window->on_close_tab([&](int t) { note("close " + std::to_string(t)); }); },
         [&] { s->close_tab(3); }, "close 3"},
        {"connect_rdp",
         [&] {
             window->on_connect_rdp([&](const ConnectionValues& v) {
                 note("connect " + std::to_string(v.id) + v.address + v.port + v.username + v.password + v.resolution +
                      (v.clipboard ? "1" : "0") + (v.audio ? "1" : "0") + v.security_protocol + v.quality);
             });
         },
         [&] { s->connect_rdp(7, "h", "p", "u", "w", "r", true, false, "NLA", "Best"); }, "connect 7hpuwr10NLABest"},
        {"delete_item", [&] { window->on_delete_item([&](int id) { note("delete " + std::to_string(id)); }); },
         [&] { s->delete_item(4); }, "delete 4"},
        {"edit_item",
         [&] { window->on_edit_item([&](int id, const std::string& n) { note("edit " + std::to_string(id) + n); }); },
         [&] { s->edit_item(5, "  x "); }, "edit 5  x "},
        {"load_server_details",
         [&] { window->on_load_server_details([&](int id) { note("load " + std::to_string(id)); }); },
         [&] { s->load_server_details(6); }, "load 6"},
        {"move_item",
         [&] {
             window->on_move_item([&](const std::string& d, int t) { note("move " + d + ">" + std::to_string(t)); });
         },
         [&] { s->move_item("12", -1); }, "move 12>-1"},
        {"rdp_key_event",
         [&] {
             window->on_rdp_key_event([&](const KeyPress& k, bool p) {
                 note("key " + k.text + (p ? "+" : "-") + (k.keypad() ? " keypad" : ""));
             });
         },
         [&] { s->rdp_key_event(Qt::Key_Asterisk, "*", Qt::KeypadModifier, false); }, "key *- keypad"},
        {"rdp_focus_in", [&] { window->on_rdp_focus_in([&] { note("focus in"); }); }, [&] { s->rdp_focus_in(); },
         "focus in"},
        {"rdp_mouse_event",
         [&] {
             window->on_rdp_mouse_event([&](float x, float y, float w, float h, int b, bool p, bool m) {
                 note(fmt::format("mouse {} {} {} {} {} {} {}", x, y, w, h, b, p, m));
             });
         },
         [&] { s->rdp_mouse_event(1.5, 2, 300, 200, 3, true, false); }, "mouse 1.5 2 300 200 3 true false"},
        {"rdp_resize",
         [&] { window->on_rdp_resize([&](float w, float h) { note(fmt::format("resize {} {}", w, h)); }); },
         [&] { s->rdp_resize(640, 480.5); }, "resize 640 480.5"},
        {"rdp_wheel_event",
         [&] {
             window->on_rdp_wheel_event([&](float x, float y, float w, float h, float dx, float dy) {
                 note(fmt::format("wheel {} {} {} {} {} {}", x, y, w, h, dx, dy));
             });
         },
         [&] { s->rdp_wheel_event(1, 2, 3, 4, 0, -120); }, "wheel 1 2 3 4 0 -120"},
        {"save_server_details",
         [&] { window->on_save_server_details([&](const ConnectionValues& v) { note("save " + v.quality); }); },
         [&] { s->save_server_details(1, "", "", "", "", "", false, true, "Auto", "Poor"); }, "save Poor"},
        {"search_changed",
         [&] { window->on_search_changed([&](const std::string& t) { note("search [" + t + "]"); }); },
         [&] { s->search_changed(" ab "); }, "search [ ab ]"},
        {"send_ctrl_alt_del", [&] { window->on_send_ctrl_alt_del([&] { note("cad"); }); },
         [&] { s->send_ctrl_alt_del(); }, "cad"},
        {"switch_tab", [&] { window->on_switch_tab([&](int t) { note("switch " + std::to_string(t)); }); },
         [&] { s->switch_tab(-1); }, "switch -1"},
        {"theme_changed", [&] { window->on_theme_changed([&](bool d) { note(d ? "dark" : "light"); }); },
         [&] { s->theme_changed(true); }, "dark"},
        {"toggle_folder", [&] { window->on_toggle_folder([&](int id) { note("toggle " + std::to_string(id)); }); },
         [&] { s->toggle_folder(9); }, "toggle 9"},
        {"toggle_sidebar", [&] { window->on_toggle_sidebar([&] { note("sidebar"); }); },
         [&] { s->toggle_sidebar(); }, "sidebar"},
        {"toolbar_pin_changed",
         [&] { window->on_toolbar_pin_changed([&](bool p) { note(p ? "pinned" : "unpinned"); }); },
         [&] { s->toolbar_pin_changed(false); }, "unpinned"},
    };
    for (const auto& c : cases) {
        raised.clear();
        c.raise_from_ui(); // no handler yet: nothing happens
        EXPECT_TRUE(raised.empty()) << c.name;
        c.install();
        c.raise_from_ui();
        ASSERT_EQ(raised.size(), 1u) << c.name;
        EXPECT_EQ(raised[0], c.expected) << c.name;
    }
    // Every invokable of the state is a callback in the table, plus show_error.
    int invokables = 0;
    const QMetaObject* meta = s->metaObject();
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
        if (meta->method(i).methodType() == QMetaMethod::Method && meta->method(i).access() == QMetaMethod::Public)
            ++invokables;
    EXPECT_EQ(invokables, int(cases.size()) + 1);
}

TEST(MainWindowContract, ShowErrorSetsConnectionError) {
    auto window = MainWindow::create_headless();
    window->set_connection_error_title("Session ended"); // left by an earlier notice
    window->show_error("Boom.");
    EXPECT_EQ(window->connection_error(), "Boom.");
    EXPECT_EQ(window->connection_error_title(), ""); // the dialog's own title
    window->show_error("");
    EXPECT_EQ(window->connection_error(), "");
}

TEST(MainWindowContract, TypedAccessorsRoundTrip) {
    auto window = MainWindow::create_headless({1600, 1000}, 2.0);
    // The port is kept as text with no range check: 70000 lies above 65535, the highest TCP port,
    // and still comes back unchanged.
    window->set_server_port("70000");
    EXPECT_EQ(window->server_port(), "70000");
    EXPECT_EQ(window->state()->server_port(), QString("70000"));
    // Characters outside ASCII must survive the way from std::string to the stored name and back.
    window->set_selected_name("héllo ✓");
    EXPECT_EQ(window->selected_name(), "héllo ✓");
    window->set_theme_dark(true);
    EXPECT_TRUE(window->theme()->dark());
    // The size given at creation is in physical pixels, so a scale of 2.0 does not halve or double
    // it.
    EXPECT_EQ(window->physical_size().width, 1600);
    EXPECT_EQ(window->scale_factor(), 2.0);

    // Two pixels in one row, four bytes each in the order red, green, blue, alpha. The second
    // starts at byte 4, so it must read as 4, 5, 6; a swap of red and blue would show.
    auto frame = std::make_shared<Frame>(Frame{2, 1, {1, 2, 3, 255, 4, 5, 6, 255}});
    window->set_active_frame(frame);
    const QImage image = window->state()->active_frame().image();
    ASSERT_EQ(image.width(), 2);
    EXPECT_EQ(image.pixelColor(1, 0), QColor(4, 5, 6));
    // A null frame clears the picture, so the state reports a null frame again.
    window->set_active_frame(nullptr);
    EXPECT_TRUE(window->state()->active_frame().isNull());
}

TEST(MainWindowContract, ModelReplacementKeepsRowsThatStay) {
    auto window = MainWindow::create_headless();
    ServerListModel* model = window->state()->servers();
    // The row for c leaves out its last two fields, which then take their defaults. It does so in
    // the later lists too, so c differs from them by name alone.
    window->set_servers({{"a", "Auto", 1, 0, false, true}, {"b", "Auto", 2, 1, false, false}, {"c", "RDP", 3, 0}});
    int inserted = 0, removed = 0, changed = 0, moved = 0;
    // Qt reports the first and last row of a range, both included, so b - a + 1 counts rows. The
    // counters for changes and moves below count signals instead.
    QObject::connect(model, &QAbstractItemModel::rowsInserted, [&](auto, int a, int b) { inserted += b - a + 1; });
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, [&](auto, int a, int b) { removed += b - a + 1; });
    QObject::connect(model, &QAbstractItemModel::dataChanged, [&] { ++changed; });
    QObject::connect(model, &QAbstractItemModel::rowsMoved, [&] { ++moved; });

    // b goes, c is renamed, d is new, a stays as it is.
    window->set_servers({{"a", "Auto", 1, 0, false, true}, {"c2", "RDP", 3, 0}, {"d", "Auto", 4, 0}});
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(inserted, 1);
    EXPECT_EQ(changed, 1);
    // Removing b shifts c from row 2 to row 1, but that shift follows from the removal and is not
    // a move.
    EXPECT_EQ(moved, 0);
    ASSERT_EQ(model->count(), 3);
    EXPECT_EQ(model->get(1).value("name").toString(), "c2");

    // Reordering moves rows instead of recreating them.
    window->set_servers({{"d", "Auto", 4, 0}, {"a", "Auto", 1, 0, false, true}, {"c2", "RDP", 3, 0}});
    // The counters were not cleared, so these totals still come from the previous replacement; a
    // row removed and created again would raise both.
    EXPECT_EQ(inserted, 1);
    EXPECT_EQ(removed, 1);
    // Only the use of moves matters here, not how many steps the model takes.
    EXPECT_GE(moved, 1);
    std::vector<int> ids;
    for (const auto& r : window->servers())
        ids.push_back(r.id);
    EXPECT_EQ(ids, (std::vector<int>{4, 1, 3}));
}

TEST(MainWindowContract, WeakHandleAndPosting) {
    auto window = MainWindow::create_headless();
    WeakWindow weak = window->weak();
    EXPECT_TRUE(weak.upgrade());

    // Starts as true so that the false expected below can only have been written by the thread.
    std::atomic<bool> upgraded_off_thread{true};
    std::thread([&] { upgraded_off_thread = bool(weak.upgrade()); }).join();
    EXPECT_FALSE(upgraded_off_thread); // only the UI thread may upgrade

    bool ran = false;
    std::thread([&] {
        // The worker only posts; the function runs later on the UI thread, where the upgrade can
        // succeed. It carries its own copy of the weak handle, but refers to the local flag, which
        // is why the test waits for it.
        post_to_ui([weak, &ran] {
            if (auto w = weak.upgrade()) {
                w->set_connection_error("from a worker");
                ran = true;
            }
        });
    }).join();
    // Posting does not run the function at once, and join() only proves that it was posted. The
    // property is read after the flag has been seen.
    ASSERT_TRUE(wait_until([&] { return ran; }));
    EXPECT_EQ(window->connection_error(), "from a worker");

    window.reset();
    // The weak handle does not keep the window alive, so once the owner lets go there is nothing
    // to upgrade to.
    EXPECT_FALSE(weak.upgrade());
}

TEST(MainWindowContract, RealWindowCarriesTheBuiltInIcon) {
    auto created = MainWindow::create();
    // Creating a real window can fail, unlike the headless calls above, so the result is tested
    // before its value is used.
    ASSERT_TRUE(created.ok());
    const QIcon icon = created.value()->window()->icon();
    ASSERT_FALSE(icon.isNull());
    // value(0) gives an invalid size for an empty list instead of reading past its end, so a lack
    // of sizes shows as a plain mismatch.
    EXPECT_EQ(icon.availableSizes().value(0), QSize(256, 256));
}

// The sidebar's logo is drawn on the header's own colour in both themes: only the rounded tile is
// opaque, its corners let the header show through.
TEST(MainWindowContract, SidebarLogoHasTransparentCorners) {
    // The image is read from the resources built into the program; a path that does not exist
    // gives a null image.
    const QImage logo(QStringLiteral(":/qt/qml/NorvakRDP/images/logo.png"));
    ASSERT_FALSE(logo.isNull());
    ASSERT_TRUE(logo.hasAlphaChannel());
    const int w = logo.width(), h = logo.height();
    // Besides the four corner pixels, two points lie a sixteenth of the way in. For an image 256
    // pixels wide and high they are (16, 16) and (239, 239), so clearing just the outermost pixels
    // is not enough.
    for (const QPoint corner : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1),
                                QPoint(w / 16, h / 16), QPoint(w - 1 - w / 16, h - 1 - h / 16)})
        EXPECT_EQ(logo.pixelColor(corner).alpha(), 0) << corner.x() << "," << corner.y();
    EXPECT_EQ(logo.pixelColor(w / 2, h / 2).alpha(), 255);
    EXPECT_EQ(logo.pixelColor(w / 2, 0).alpha(), 255); // the tile reaches the edge between its corners
    // No opaque black is left anywhere.
    int opaque_black = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QColor c = logo.pixelColor(x, y);
            // The condition adds 0 or 1 for each pixel. Fully transparent pixels are left out,
            // because their stored colour may well be black without being visible; a partly
            // transparent black one does count.
            opaque_black += c.alpha() > 0 && c.red() == 0 && c.green() == 0 && c.blue() == 0;
        }
    EXPECT_EQ(opaque_black, 0);
}
