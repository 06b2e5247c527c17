// End to end through the inspector on screen: a stored connection is edited in the form with the pointer
// and the keyboard, saved, the application is started again on the same data directory, and the
// connection, selected again, shows every value and the password.
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include "app/controller.h"
#include "app/tree_model.h"
#include "db/database.h"
#include "support/event_loop.h"
#include "support/temp_home.h"
#include "window/main_window.h"
#include "window/qml_singletons.h"

namespace {

// Loaders and scroll views give items a visual parent that is not their object parent: search both.
QQuickItem* find_item(QObject* from, const QString& name) {
    // Lets callers pass a lookup result straight on: a missing popup content item ends up here as
    // null and gives null back.
    if (!from)
        return nullptr;
    // Visual children come first, then the object children below. The search is depth first and
    // returns the first match, so an object name used twice yields whichever is reached first.
    if (auto* item = qobject_cast<QQuickItem*>(from)) {
        if (item->objectName() == name)
            return item;
        for (QQuickItem* child : item->childItems())
            if (QQuickItem* found = find_item(child, name))
                return found;
    }
    for (QObject* child : from->children())
        if (QQuickItem* found = find_item(child, name))
            return found;
    return nullptr;
}

// One run of the application: its database, window contract, controller and the inspector on screen.
class AppRun {
  public:
    // Failures are thrown, because GoogleTest's fatal assertions return from the function and
    // cannot be used in a constructor. The order matters: handlers and the tree are in place
    // before the QML is created, so the form starts with a working window contract.
    AppRun() : window_(MainWindow::create_headless()) {
        auto opened = db::Database::open();
        if (!opened)
            throw std::runtime_error(opened.error().describe());
        controller_ = Controller{window_->weak(), std::make_shared<db::SharedDatabase>(std::move(opened.value())),
                                 std::make_shared<SessionRegistries>()};
        connect_remaining_handlers(*window_, controller_);
        // As start-up does: the tree comes from the database.
        {
            // Direct use of the database needs its mutex. The enclosing braces release it before
            // the QML is loaded.
            std::lock_guard lock(controller_.database->mutex);
            (void)refresh_servers_list(*window_, controller_.database->db);
        }
        // Has to come before component.create(), so that the form is built against this run's
        // state and theme.
        qml_singletons::use(window_->state(), window_->theme());

        engine_ = std::make_unique<QQmlEngine>();
        engine_->addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(engine_.get());
        component.setData(R"(
            import QtQuick
            import QtQuick.Window
            import NorvakRDP
            Window {
                width: 800; height: 900; visible: true
                ServerInspector { anchors.fill: parent }
            }
        )",
                          QUrl());
        // The result is null when the QML fails to compile or create, or when its root is not a
        // window. view_ owns the window from here on.
        view_.reset(qobject_cast<QQuickWindow*>(component.create()));
        if (!view_)
            throw std::runtime_error(component.errorString().toStdString());
        // The clicks are sent to scene positions, so the window has to be on screen before a test
        // starts using it.
        if (!QTest::qWaitForWindowExposed(view_.get()))
            throw std::runtime_error("inspector window not exposed");
    }

    ~AppRun() {
        // The window goes before the engine that runs its QML, and the singletons are forgotten
        // after both. window_ is still alive then, since members are destroyed after this body.
        view_.reset();
        engine_.reset();
        qml_singletons::forget(window_->state(), window_->theme());
    }

    MainWindow& window() { return *window_; }
    db::SharedDatabase& database() { return *controller_.database; }
    QQuickWindow* view() { return view_.get(); }

    // What the sidebar does when a connection row is clicked.
    void select(int id, const std::string& name) {
        window_->set_selected_id(id);
        window_->set_selected_name(name);
        window_->set_selected_is_folder(false);
        window_->state()->switch_tab(-1);
        // The values may arrive after this returns, so callers wait for a known one before they
        // read or edit the form.
        window_->state()->load_server_details(id);
    }

    QQuickItem* item(const char* name) {
        QQuickItem* found = find_item(view_->contentItem(), QString::fromLatin1(name));
        // Throwing ends the test with the missing name in the message, where a null result would
        // surface later and say less.
        if (!found)
            throw std::runtime_error(std::string("no item ") + name);
        return found;
    }

    static QQuickItem* item_property(QObject* owner, const char* property) {
        // Gives null when the property does not exist or holds something other than an item.
        return qvariant_cast<QQuickItem*>(owner->property(property));
    }

    void click(QQuickItem* target) {
        // A failed assertion here leaves just this helper; the test goes on with the failure
        // recorded.
        ASSERT_NE(target, nullptr);
        // Clicks go to the middle of the item in scene coordinates: an unscaled item of 100 x 40
        // at (20, 10) is clicked at (70, 30).
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(view_.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }

    // Replaces a field's text by typing; `text` is plain ASCII.
    void retype(const char* field, const QString& text) {
        // The click gives the field the keyboard focus. Ctrl+A and Backspace then remove the old
        // text, without which the typed characters would be added to it.
        click(item_property(item(field), "input"));
        QTest::keyClick(view_.get(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(view_.get(), Qt::Key_Backspace);
        for (const char c : text.toLatin1())
            QTest::keyClick(view_.get(), c);
    }

    void choose(const char* dropdown_name, const QString& option) {
        QQuickItem* dropdown = item(dropdown_name);
        click(item_property(dropdown, "box"));
        QObject* popup = nullptr;
        // The popup opens some time after the click, and its rows can be clicked once it reports
        // itself opened. The handle is read again on each poll because it may not be set at first.
        ASSERT_TRUE(wait_until([&] {
            popup = qvariant_cast<QObject*>(dropdown->property("popup_handle"));
            return popup && popup->property("opened").toBool();
        }));
        auto* rows = item_property(popup, "contentItem");
        // Rows are found by object name, for example "option_Good". An unknown option gives null,
        // which click() reports as a failure.
        click(find_item(rows, QStringLiteral("option_") + option));
    }

  private:
    MainWindowPtr window_;
    Controller controller_;
    std::unique_ptr<QQmlEngine> engine_;
    std::unique_ptr<QQuickWindow> view_;
};

// Returns the first match in the window's list, or -1. It does not ask the database, so finding a
// name after a restart shows that the list was loaded from there.
int id_of(const MainWindow& window, const std::string& name) {
    for (const ServerNode& node : window.servers())
        if (node.name == name)
            return node.id;
    return -1;
}

// Reads the text in the input itself, which can differ from the window's property if a binding is
// broken.
QString shown_text(AppRun& app, const char* field) {
    return AppRun::item_property(app.item(field), "input")->property("text").toString();
}

} // namespace

TEST(InspectorRoundTrip, EditedValuesAndPasswordComeBackAfterARestart) {
    // Declared outside the inner block so that it outlives the first run, and the second opens the
    // same data.
    TempHome home;
    int id = -1;
    {
        AppRun first;
        first.window().state()->add_server(QStringLiteral("Lab"));
        id = id_of(first.window(), "Lab");
        ASSERT_NE(id, -1);
        first.select(id, "Lab");
        // The default port shows that the details have been loaded. Typing earlier could be
        // overwritten when they arrive.
        ASSERT_TRUE(wait_until([&] { return first.window().server_port() == "3389"; }));

        first.retype("addressField", QStringLiteral("10.9.8.7"));
        first.retype("portField", QStringLiteral("3390"));
        first.retype("usernameField", QStringLiteral("ann.lee"));
        first.retype("passwordField", QStringLiteral("s3cr3t pass!"));
        first.choose("qualityDropdown", QStringLiteral("Good"));
        first.choose("resolutionDropdown", QStringLiteral("1280x960"));
        first.choose("securityDropdown", QStringLiteral("TLS"));
        // Both switches start on for a new connection, so one click each turns them off. The
        // non-default values are what makes the check after the restart meaningful.
        first.click(AppRun::item_property(first.item("clipboardRow"), "toggle"));
        first.click(AppRun::item_property(first.item("audioRow"), "toggle"));

        // Edits reach the window's properties before Save is clicked.
        EXPECT_EQ(first.window().server_ip(), "10.9.8.7");
        EXPECT_EQ(first.window().server_password(), "s3cr3t pass!");
        EXPECT_FALSE(first.window().server_clipboard());
        first.click(first.item("saveButton"));
        EXPECT_EQ(first.window().toast_message(), "Saved ✓");
        EXPECT_EQ(first.window().connection_error(), "");
    }

    AppRun second;
    ASSERT_EQ(id_of(second.window(), "Lab"), id);
    second.select(id, "Lab");
    // Waits for the edited address, which a form that has not loaded yet cannot show.
    ASSERT_TRUE(wait_until([&] { return second.window().server_ip() == "10.9.8.7"; }));
    MainWindow& w = second.window();
    EXPECT_EQ(w.server_port(), "3390");
    EXPECT_EQ(w.server_username(), "ann.lee");
    EXPECT_EQ(w.server_password(), "s3cr3t pass!");
    EXPECT_EQ(w.server_resolution(), "1280x960");
    EXPECT_EQ(w.server_security(), "TLS");
    EXPECT_EQ(w.server_quality(), "Good");
    EXPECT_FALSE(w.server_clipboard());
    EXPECT_FALSE(w.server_audio());

    // And the form shows them.
    EXPECT_EQ(shown_text(second, "addressField"), "10.9.8.7");
    EXPECT_EQ(shown_text(second, "portField"), "3390");
    EXPECT_EQ(shown_text(second, "usernameField"), "ann.lee");
    EXPECT_EQ(shown_text(second, "passwordField"), "s3cr3t pass!");
    EXPECT_EQ(second.item("qualityDropdown")->property("value").toString(), "Good");
    EXPECT_EQ(second.item("resolutionDropdown")->property("value").toString(), "1280x960");
    EXPECT_EQ(second.item("securityDropdown")->property("value").toString(), "TLS");
    EXPECT_FALSE(AppRun::item_property(second.item("clipboardRow"), "toggle")->property("checked").toBool());
    EXPECT_FALSE(AppRun::item_property(second.item("audioRow"), "toggle")->property("checked").toBool());
}

TEST(InspectorRoundTrip, ANewConnectionStartsEmptyAndCannotConnectToThePreviousServer) {
    TempHome home;
    AppRun app;
    MainWindow& w = app.window();
    w.state()->add_server(QStringLiteral("Filled"));
    const int filled = id_of(w, "Filled");
    w.save_server_details({filled, "10.9.8.7", "3390", "ann", "pw", "1280x960", false, false, "TLS", "Good"});
    // Clears any message from the save above, so that the empty toast checked at the end proves
    // that Connect saved nothing.
    w.set_toast_message("");
    app.select(filled, "Filled");
    ASSERT_TRUE(wait_until([&] { return w.server_ip() == "10.9.8.7"; }));
    // Makes sure the form is really filled; otherwise the empty fields expected below would prove
    // nothing.
    ASSERT_EQ(shown_text(app, "addressField"), "10.9.8.7");

    // "New connection" while the filled one is selected: the new row lands beside it and is selected.
    w.state()->add_server(QStringLiteral("Fresh"));
    const int fresh = id_of(w, "Fresh");
    ASSERT_NE(fresh, -1);
    ASSERT_EQ(w.selected_id(), fresh);
    // Lets pending updates reach the form, which is read directly from here on. The expected
    // values differ from those stored for "Filled", so a leftover one would be noticed.
    QCoreApplication::processEvents();
    EXPECT_EQ(w.server_ip(), "");
    EXPECT_EQ(w.server_port(), "3389");
    EXPECT_EQ(w.server_username(), "");
    EXPECT_EQ(w.server_password(), "");
    EXPECT_EQ(w.server_resolution(), "Adaptive");
    EXPECT_TRUE(w.server_clipboard());
    EXPECT_TRUE(w.server_audio());
    EXPECT_EQ(w.server_security(), "Auto");
    EXPECT_EQ(w.server_quality(), "Medium");
    EXPECT_EQ(shown_text(app, "addressField"), "");
    EXPECT_EQ(shown_text(app, "portField"), "3389");
    EXPECT_EQ(shown_text(app, "usernameField"), "");
    EXPECT_EQ(shown_text(app, "passwordField"), "");
    EXPECT_EQ(app.item("resolutionDropdown")->property("value").toString(), "Adaptive");
    EXPECT_EQ(app.item("securityDropdown")->property("value").toString(), "Auto");
    EXPECT_EQ(app.item("qualityDropdown")->property("value").toString(), "Medium");
    EXPECT_TRUE(AppRun::item_property(app.item("clipboardRow"), "toggle")->property("checked").toBool());
    EXPECT_TRUE(AppRun::item_property(app.item("audioRow"), "toggle")->property("checked").toBool());
    {
        // The braces free the mutex before Connect is clicked, so a handler that takes it is not
        // blocked by the test.
        std::lock_guard lock(app.database().mutex);
        EXPECT_EQ(app.database().db.get_server_details(fresh), db::ServerDetails{});
        EXPECT_EQ(app.database().db.get_server_password(fresh).value(), "");
    }

    // Connect does nothing but ask for an address: nothing is saved, no session starts.
    app.click(app.item("connectButton"));
    // Gives an unwanted save or session the chance to show up before the checks that nothing
    // happened.
    QCoreApplication::processEvents();
    EXPECT_EQ(app.item("statusLine")->property("text").toString(), "Enter a server address to continue.");
    EXPECT_TRUE(w.tabs().empty());
    EXPECT_EQ(w.active_tab(), -1);
    EXPECT_EQ(w.toast_message(), "");
    EXPECT_EQ(w.connection_error(), "");
    // Declared after app, so it is released before app is destroyed at the end of the test.
    std::lock_guard lock(app.database().mutex);
    EXPECT_EQ(app.database().db.get_server_details(fresh), db::ServerDetails{});
    EXPECT_EQ(app.database().db.get_server_details(filled).address, "10.9.8.7");
}
