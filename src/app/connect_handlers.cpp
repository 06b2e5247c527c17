#include "app/controller.h"

void connect_remaining_handlers(MainWindow& window, const Controller& c) {
    window.on_add_folder([c](const std::string& name) { on_add_folder(c, name); });
    window.on_add_server([c](const std::string& name) { on_add_server(c, name); });
    window.on_edit_item([c](int id, const std::string& name) { on_edit_item(c, id, name); });
    window.on_delete_item([c](int id) { on_delete_item(c, id); });
    window.on_toggle_folder([c](int id) { on_toggle_folder(c, id); });
    window.on_move_item([c](const std::string& dragged, int target) { on_move_item(c, dragged, target); });
    window.on_load_server_details([c](int id) { on_load_server_details(c, id); });
    window.on_save_server_details([c](const ConnectionValues& v) { on_save_server_details(c, v); });
    window.on_rdp_mouse_event(
        [c](float x, float y, float vw, float vh, int button, bool pressed, bool moved) {
            on_rdp_mouse_event(c, x, y, vw, vh, button, pressed, moved);
        });
    window.on_rdp_wheel_event([c](float x, float y, float vw, float vh, float dx, float dy) {
        on_rdp_wheel_event(c, x, y, vw, vh, dx, dy);
    });
    window.on_rdp_key_event([c](const KeyPress& key, bool pressed) { on_rdp_key_event(c, key, pressed); });
    window.on_send_ctrl_alt_del([c] { on_send_ctrl_alt_del(c); });
    window.on_rdp_focus_in([c] { on_rdp_focus_in(c); });
    window.on_rdp_resize([c](float w, float h) { on_rdp_resize(c, w, h); });
    window.on_connect_rdp([c](const ConnectionValues& v) { on_connect_rdp(c, v); });
    window.on_close_tab([c](int id) { on_close_tab(c, id); });
    window.on_switch_tab([c](int id) { on_switch_tab(c, id); });
    window.on_toggle_sidebar([c] { on_toggle_sidebar(c); });
    window.on_search_changed([c](const std::string& text) { on_search_changed(c, text); });
}
