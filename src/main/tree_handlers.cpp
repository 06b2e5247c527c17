// Handlers of the tree's callbacks, the window settings and search. Filled in with the connection store.
#include "main/controller.h"

void on_theme_changed(const Controller&, bool) {}
void on_toolbar_pin_changed(const Controller&, bool) {}
void on_add_folder(const Controller&, const std::string&) {}
void on_add_server(const Controller&, const std::string&) {}
void on_edit_item(const Controller&, int, const std::string&) {}
void on_delete_item(const Controller&, int) {}
void on_toggle_folder(const Controller&, int) {}
void on_move_item(const Controller&, const std::string&, int) {}
void on_search_changed(const Controller&, const std::string&) {}

void on_toggle_sidebar(const Controller& c) {
    // The state is read from the window and set back inverted; nothing is written to the database.
    if (auto window = c.window.upgrade())
        window->set_sidebar_visible(!window->sidebar_visible());
}
