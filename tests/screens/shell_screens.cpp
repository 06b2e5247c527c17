// Puts the real main window, wired to the real controller and a database in $HOME, into a given state
// for screenshots: the theme, the open tabs and a name popup. Prints "ready" once it is on screen and
// runs until it is closed or killed. Used by scripts/screenshot-shell.
#include <QGuiApplication>
#include <QMetaObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "app/controller.h"
#include "db/database.h"
#include "window/main_window.h"
#include "window/renderer_choice.h"

int main(int argc, char** argv) {
    if (argc < 2 || (std::strcmp(argv[1], "dark") != 0 && std::strcmp(argv[1], "light") != 0)) {
        std::fprintf(stderr, "usage: %s dark|light [new-folder|new-server|rename|none]\n", argv[0]);
        return 2;
    }
    const bool dark = std::strcmp(argv[1], "dark") == 0;
    const std::string popup = argc > 2 ? argv[2] : "new-folder";
    QGuiApplication app(argc, argv);
    renderer::choose(); // as start-up does

    auto created = MainWindow::create();
    if (!created) {
        std::fprintf(stderr, "Error: %s\n", created.error().describe().c_str());
        return 1;
    }
    MainWindowPtr window = created.value();
    auto opened = db::Database::open();
    if (!opened) {
        std::fprintf(stderr, "Error: %s\n", opened.error().describe().c_str());
        return 1;
    }
    Controller controller{window->weak(), std::make_shared<db::SharedDatabase>(std::move(opened.value())),
                          std::make_shared<SessionRegistries>()};
    window->on_theme_changed([controller](bool d) { on_theme_changed(controller, d); });
    connect_remaining_handlers(*window, controller);

    window->set_theme_dark(dark);
    window->set_tabs({{"Build server", 1, -1, TabState::Connected, {}},
                      {"Office desktop with a long name", 2, -1, TabState::Connected, {}}});
    window->set_active_tab(1);
    // A plain desktop-blue remote screen, so the session view is not an empty black area.
    auto frame = std::make_shared<Frame>();
    frame->width = 1280;
    frame->height = 800;
    frame->pixels.resize(size_t(frame->width) * frame->height * 4);
    for (size_t i = 0; i < frame->pixels.size(); i += 4) {
        frame->pixels[i] = 0x2b;
        frame->pixels[i + 1] = 0x5b;
        frame->pixels[i + 2] = 0x8c;
        frame->pixels[i + 3] = 0xff;
    }
    window->set_active_frame(std::move(frame));
    window->set_selected_name("Staging");

    QTimer::singleShot(300, [&] {
        auto* sidebar = window->window()->findChild<QQuickItem*>("sidebar");
        const char* request = popup == "new-folder"   ? "add_folder_requested"
                              : popup == "new-server" ? "add_server_requested"
                              : popup == "rename"     ? "rename_requested"
                                                      : nullptr;
        if (sidebar && request)
            QMetaObject::invokeMethod(sidebar, request);
        QTimer::singleShot(700, [] {
            std::printf("ready\n");
            std::fflush(stdout);
        });
    });
    return window->run().ok() ? 0 : 1;
}
