#include "app-window/window_state.h"

WindowState::WindowState(QObject* parent) : QObject(parent) {}

void WindowState::set_active_tab(int value) {
    if (m_active_tab == value)
        return;
    m_active_tab = value;
    emit active_tab_changed();
}

void WindowState::set_cert_changed(bool value) {
    if (m_cert_changed == value)
        return;
    m_cert_changed = value;
    emit cert_changed_changed();
}

void WindowState::set_cert_fingerprint(const QString& value) {
    if (m_cert_fingerprint == value)
        return;
    m_cert_fingerprint = value;
    emit cert_fingerprint_changed();
}

void WindowState::set_cert_host(const QString& value) {
    if (m_cert_host == value)
        return;
    m_cert_host = value;
    emit cert_host_changed();
}

void WindowState::set_cert_issuer(const QString& value) {
    if (m_cert_issuer == value)
        return;
    m_cert_issuer = value;
    emit cert_issuer_changed();
}

void WindowState::set_cert_subject(const QString& value) {
    if (m_cert_subject == value)
        return;
    m_cert_subject = value;
    emit cert_subject_changed();
}

void WindowState::set_cert_trust_always(bool value) {
    if (m_cert_trust_always == value)
        return;
    m_cert_trust_always = value;
    emit cert_trust_always_changed();
}

void WindowState::set_cert_dialog_visible(bool value) {
    if (m_cert_dialog_visible == value)
        return;
    m_cert_dialog_visible = value;
    emit cert_dialog_visible_changed();
}

void WindowState::set_connection_error(const QString& value) {
    if (m_connection_error == value)
        return;
    m_connection_error = value;
    emit connection_error_changed();
}

void WindowState::set_connecting(bool value) {
    if (m_connecting == value)
        return;
    m_connecting = value;
    emit connecting_changed();
}

void WindowState::set_new_folder_name(const QString& value) {
    if (m_new_folder_name == value)
        return;
    m_new_folder_name = value;
    emit new_folder_name_changed();
}

void WindowState::set_new_server_name(const QString& value) {
    if (m_new_server_name == value)
        return;
    m_new_server_name = value;
    emit new_server_name_changed();
}

void WindowState::set_pending_delete_id(int value) {
    if (m_pending_delete_id == value)
        return;
    m_pending_delete_id = value;
    emit pending_delete_id_changed();
}

void WindowState::set_pending_delete_name(const QString& value) {
    if (m_pending_delete_name == value)
        return;
    m_pending_delete_name = value;
    emit pending_delete_name_changed();
}

void WindowState::set_rename_text(const QString& value) {
    if (m_rename_text == value)
        return;
    m_rename_text = value;
    emit rename_text_changed();
}

void WindowState::set_toast_message(const QString& value) {
    if (m_toast_message == value)
        return;
    m_toast_message = value;
    emit toast_message_changed();
}

void WindowState::set_selected_is_folder(bool value) {
    if (m_selected_is_folder == value)
        return;
    m_selected_is_folder = value;
    emit selected_is_folder_changed();
}

void WindowState::set_selected_id(int value) {
    if (m_selected_id == value)
        return;
    m_selected_id = value;
    emit selected_id_changed();
}

void WindowState::set_selected_name(const QString& value) {
    if (m_selected_name == value)
        return;
    m_selected_name = value;
    emit selected_name_changed();
}

void WindowState::set_server_audio(bool value) {
    if (m_server_audio == value)
        return;
    m_server_audio = value;
    emit server_audio_changed();
}

void WindowState::set_server_clipboard(bool value) {
    if (m_server_clipboard == value)
        return;
    m_server_clipboard = value;
    emit server_clipboard_changed();
}

void WindowState::set_server_ip(const QString& value) {
    if (m_server_ip == value)
        return;
    m_server_ip = value;
    emit server_ip_changed();
}

void WindowState::set_server_password(const QString& value) {
    if (m_server_password == value)
        return;
    m_server_password = value;
    emit server_password_changed();
}

void WindowState::set_server_port(const QString& value) {
    if (m_server_port == value)
        return;
    m_server_port = value;
    emit server_port_changed();
}

void WindowState::set_server_quality(const QString& value) {
    if (m_server_quality == value)
        return;
    m_server_quality = value;
    emit server_quality_changed();
}

void WindowState::set_server_resolution(const QString& value) {
    if (m_server_resolution == value)
        return;
    m_server_resolution = value;
    emit server_resolution_changed();
}

void WindowState::set_server_security(const QString& value) {
    if (m_server_security == value)
        return;
    m_server_security = value;
    emit server_security_changed();
}

void WindowState::set_server_username(const QString& value) {
    if (m_server_username == value)
        return;
    m_server_username = value;
    emit server_username_changed();
}

void WindowState::set_sidebar_visible(bool value) {
    if (m_sidebar_visible == value)
        return;
    m_sidebar_visible = value;
    emit sidebar_visible_changed();
}

void WindowState::set_toolbar_pinned(bool value) {
    if (m_toolbar_pinned == value)
        return;
    m_toolbar_pinned = value;
    emit toolbar_pinned_changed();
}

void WindowState::set_active_frame(FramePtr frame) {
    // Only null over null is skipped; the same frame set again still notifies, unlike the
    // generated setters.
    if (!frame && !m_active_frame)
        return;
    // Stored before the signal; this member keeps the frame alive, as QML gets only a weak
    // FrameRef.
    m_active_frame = std::move(frame);
    emit active_frame_changed();
}

void WindowState::add_folder(const QString& name) {
    if (add_folder_handler)
        add_folder_handler(name.toStdString());
}

void WindowState::add_server(const QString& name) {
    if (add_server_handler)
        add_server_handler(name.toStdString());
}

void WindowState::certificate_response(int choice) {
    if (certificate_response_handler)
        certificate_response_handler(choice);
}

void WindowState::close_tab(int tab_id) {
    if (close_tab_handler)
        close_tab_handler(tab_id);
}

void WindowState::connect_rdp(int id, const QString& address, const QString& port, const QString& username, const QString& password, const QString& resolution, bool clipboard, bool audio, const QString& security_protocol, const QString& quality) {
    if (connect_rdp_handler)
        connect_rdp_handler(ConnectionValues{id, address.toStdString(), port.toStdString(), username.toStdString(), password.toStdString(), resolution.toStdString(), clipboard, audio, security_protocol.toStdString(), quality.toStdString()});
}

void WindowState::delete_item(int id) {
    if (delete_item_handler)
        delete_item_handler(id);
}

void WindowState::edit_item(int id, const QString& new_name) {
    if (edit_item_handler)
        edit_item_handler(id, new_name.toStdString());
}

void WindowState::load_server_details(int id) {
    if (load_server_details_handler)
        load_server_details_handler(id);
}

void WindowState::move_item(const QString& dragged_id, int target_id) {
    if (move_item_handler)
        move_item_handler(dragged_id.toStdString(), target_id);
}

void WindowState::rdp_key_event(const QString& text, bool pressed, bool keypad) {
    if (rdp_key_event_handler)
        rdp_key_event_handler(text.toStdString(), pressed, keypad);
}

void WindowState::rdp_mouse_event(double x, double y, double view_width, double view_height, int button, bool pressed, bool moved) {
    if (rdp_mouse_event_handler)
        rdp_mouse_event_handler(static_cast<float>(x), static_cast<float>(y), static_cast<float>(view_width), static_cast<float>(view_height), button, pressed, moved);
}

void WindowState::rdp_resize(double width, double height) {
    if (rdp_resize_handler)
        rdp_resize_handler(static_cast<float>(width), static_cast<float>(height));
}

void WindowState::rdp_wheel_event(double x, double y, double view_width, double view_height, double delta_x, double delta_y) {
    if (rdp_wheel_event_handler)
        rdp_wheel_event_handler(static_cast<float>(x), static_cast<float>(y), static_cast<float>(view_width), static_cast<float>(view_height), static_cast<float>(delta_x), static_cast<float>(delta_y));
}

void WindowState::save_server_details(int id, const QString& address, const QString& port, const QString& username, const QString& password, const QString& resolution, bool clipboard, bool audio, const QString& security_protocol, const QString& quality) {
    if (save_server_details_handler)
        save_server_details_handler(ConnectionValues{id, address.toStdString(), port.toStdString(), username.toStdString(), password.toStdString(), resolution.toStdString(), clipboard, audio, security_protocol.toStdString(), quality.toStdString()});
}

void WindowState::search_changed(const QString& text) {
    if (search_changed_handler)
        search_changed_handler(text.toStdString());
}

void WindowState::send_ctrl_alt_del() {
    if (send_ctrl_alt_del_handler)
        send_ctrl_alt_del_handler();
}

// The window's own handler: the text becomes the connection error.
void WindowState::show_error(const QString& text) { set_connection_error(text); }

void WindowState::switch_tab(int tab_id) {
    if (switch_tab_handler)
        switch_tab_handler(tab_id);
}

void WindowState::theme_changed(bool dark) {
    if (theme_changed_handler)
        theme_changed_handler(dark);
}

void WindowState::toggle_folder(int id) {
    if (toggle_folder_handler)
        toggle_folder_handler(id);
}

void WindowState::toggle_sidebar() {
    if (toggle_sidebar_handler)
        toggle_sidebar_handler();
}

void WindowState::toolbar_pin_changed(bool pinned) {
    if (toolbar_pin_changed_handler)
        toolbar_pin_changed_handler(pinned);
}
