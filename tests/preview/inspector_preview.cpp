// Shows the server inspector alone in a window, in a chosen theme and state, for screenshots.
// Usage: inspector_preview dark|light valid|invalid|dropdown
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>
#include <cstdio>

#include "window/main_window.h"
#include "window/qml_singletons.h"
#include "window/renderer_choice.h"

// Fills a headless window contract with one sample server, publishes its state and theme to QML
// through the singletons, then loads an inline Window holding nothing but the inspector. The
// contract and the engine are locals here, so both last until the event loop returns. Both
// arguments may be left out, giving dark and valid; a theme other than "dark" gives light.
int main(int argc, char** argv) {
    // QGuiApplication aborts the process when no platform plugin can start, so this check comes
    // first and ends with a plain message and status 1. Setting QT_QPA_PLATFORM alone is enough to
    // pass it.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "Error: no display\n");
        return 1;
    }
    QGuiApplication app(argc, argv);
    renderer::choose(); // as start-up does
    const QString theme = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("dark");
    const QString scene = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("valid");

    auto window = MainWindow::create_headless();
    window->set_theme_dark(theme == QLatin1String("dark"));
    WindowState* s = window->state();
    s->set_selected_id(7);
    s->set_selected_name(QStringLiteral("Build server"));
    s->set_server_ip(scene == QLatin1String("invalid") ? QString() : QStringLiteral("10.0.4.21"));
    s->set_server_port(QStringLiteral("3389"));
    s->set_server_username(QStringLiteral("deploy"));
    s->set_server_password(QStringLiteral("secret"));
    s->set_server_resolution(QStringLiteral("1920x1080"));
    s->set_server_security(QStringLiteral("NLA"));
    s->set_server_audio(false);
    qml_singletons::use(s, window->theme());

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.loadData(R"(
        import QtQuick
        import QtQuick.Window
        import NorvakRDP
        Window {
            width: 760; height: 800; visible: true; title: "inspector preview"
            ServerInspector { objectName: "inspector"; anchors.fill: parent }
        }
    )");
    // loadData does not throw on a QML error; it leaves no root object, and the event loop would
    // then run without a window.
    if (engine.rootObjects().isEmpty())
        return 1;
    if (scene == QLatin1String("dropdown")) {
        // The timer fires only once app.exec is running, which gives the window 300 ms to appear
        // before the popup opens.
        QTimer::singleShot(300, [&engine] {
            QObject* dropdown = engine.rootObjects().first()->findChild<QObject*>("resolutionDropdown");
            if (dropdown)
                QMetaObject::invokeMethod(dropdown, "open_popup");
        });
    }
    return app.exec();
}
