// The controller: one handler per MainWindow callback, each run on the UI thread.
#pragma once

#include <memory>
#include <string>

#include "app/session_registries.h"
#include "db/database.h"
#include "window/main_window.h"

// What the handlers share: a weak handle to the window, the database and the session registries.
struct Controller {
    WeakWindow window;
    std::shared_ptr<db::SharedDatabase> database;
    std::shared_ptr<SessionRegistries> sessions;
};

// What the user is told when the connection settings or a new item could not be stored.
inline constexpr const char* kSaveFailedText = "Could not save the connection settings. Please try again.";

// Tree items, window settings and search (tree_handlers.cpp).
void on_theme_changed(const Controller& c, bool dark);
void on_toolbar_pin_changed(const Controller& c, bool pinned);
void on_add_folder(const Controller& c, const std::string& name);
void on_add_server(const Controller& c, const std::string& name);
void on_edit_item(const Controller& c, int id, const std::string& new_name);
void on_delete_item(const Controller& c, int id);
void on_toggle_folder(const Controller& c, int id);
void on_move_item(const Controller& c, const std::string& dragged_id, int target_id);
void on_toggle_sidebar(const Controller& c);
void on_search_changed(const Controller& c, const std::string& text);

// Connection details (details_handlers.cpp).
void on_load_server_details(const Controller& c, int id);
void on_save_server_details(const Controller& c, const ConnectionValues& values);
// Sets the nine form properties to a connection's stored settings and password, in the loader's order.
void fill_details_form(MainWindow& window, const db::ServerDetails& details, const std::string& password);

// Session tabs (tab_handlers.cpp).
void on_connect_rdp(const Controller& c, const ConnectionValues& values);
void on_close_tab(const Controller& c, int tab_id);
void on_switch_tab(const Controller& c, int tab_id);

// Input to the active session (input_handlers.cpp).
void on_rdp_mouse_event(const Controller& c, float x, float y, float view_width, float view_height,
                        int button, bool pressed, bool moved);
void on_rdp_wheel_event(const Controller& c, float x, float y, float view_width, float view_height,
                        float delta_x, float delta_y);
void on_rdp_key_event(const Controller& c, const KeyPress& key, bool pressed);
void on_send_ctrl_alt_del(const Controller& c);
// The session view took the keyboard focus: the active session's lock keys are set as the local ones.
void on_rdp_focus_in(const Controller& c);
// Sets the tab's lock keys (Num, Caps, Scroll Lock) on the server as they are on the local keyboard, where
// the platform tells them.
void sync_lock_keys(MainWindow& window, rdp::EngineState& engine, uint32_t tab_id);
void on_rdp_resize(const Controller& c, float width, float height);

// Certificate prompt answers (certificate_handlers.cpp).
void on_certificate_response(int choice);

// Installs every handler above on the window, in start-up's order for the ones after the settings.
void connect_remaining_handlers(MainWindow& window, const Controller& c);
