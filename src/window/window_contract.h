// The window contract written once: every value property and every callback that the core and QML share.
// WindowState (the QML side) and MainWindow (the core's typed side) are both generated from these two
// lists, so a property or callback is added, renamed or retyped here and nowhere else.
#pragma once

// X(type as QML sees it, name, default). Each gives QML a property `name` with the notification
// `name_changed()`, and the core `name()` / `set_name()`; QString is std::string on the core's side.
// The frame and the two row models are not plain values and are declared in WindowState itself.
#define NORVAK_WINDOW_PROPERTIES(X)                                                                          \
    X(int, active_tab, -1)                                                                                   \
    X(bool, cert_changed, false)                                                                             \
    X(QString, cert_fingerprint, QString())                                                                  \
    X(QString, cert_host, QString())                                                                         \
    X(QString, cert_issuer, QString())                                                                       \
    X(QString, cert_subject, QString())                                                                      \
    X(bool, cert_trust_always, false)                                                                        \
    X(bool, cert_dialog_visible, false)                                                                      \
    X(QString, connection_error, QString())                                                                  \
    X(QString, connection_error_title, QString())                                                            \
    X(bool, connecting, false)                                                                               \
    X(QString, new_folder_name, QString())                                                                   \
    X(QString, new_server_name, QString())                                                                   \
    X(int, pending_delete_id, -1)                                                                            \
    X(QString, pending_delete_name, QString())                                                               \
    X(QString, rename_text, QString())                                                                       \
    X(QString, toast_message, QString())                                                                     \
    X(bool, selected_is_folder, false)                                                                       \
    X(int, selected_id, -1)                                                                                  \
    X(QString, selected_name, QString())                                                                     \
    X(bool, server_audio, true)                                                                              \
    X(bool, server_clipboard, true)                                                                          \
    X(QString, server_ip, QString())                                                                         \
    X(QString, server_password, QString())                                                                   \
    X(QString, server_port, QStringLiteral("3389"))                                                          \
    X(QString, server_quality, QStringLiteral("Medium"))                                                     \
    X(QString, server_resolution, QStringLiteral("Adaptive"))                                                \
    X(QString, server_security, QStringLiteral("Auto"))                                                      \
    X(QString, server_username, QString())                                                                   \
    X(bool, sidebar_visible, true)                                                                           \
    X(bool, toolbar_pinned, false)

// The ten connection values in the contract's order, as QML passes them and as the handlers take them.
#define NORVAK_CONNECTION_VALUES_QML                                                                         \
    (int id, const QString& address, const QString& port, const QString& username, const QString& password,  \
     const QString& resolution, bool clipboard, bool audio, const QString& security_protocol,                \
     const QString& quality)
#define NORVAK_CONNECTION_VALUES                                                                             \
    (window_detail::connection_values(id, address, port, username, password, resolution, clipboard, audio,   \
                                      security_protocol, quality))

// X(name, the core handler's signature, (the arguments QML passes), (what the handler receives)).
// Each gives QML the invokable `name(...)`, the core `on_name(handler)` to install its one handler and
// `name(...)` to raise it with the handler's own types; raising with no handler installed does nothing.
// QString arguments reach the handler as std::string and QML's numbers as float where the handler takes
// float. `show_error`, the one callback the window handles itself, is declared in WindowState.
#define NORVAK_WINDOW_CALLBACKS(X)                                                                           \
    X(add_folder, void(const std::string&), (const QString& name), (name))                                   \
    X(add_server, void(const std::string&), (const QString& name), (name))                                   \
    X(certificate_response, void(int), (int choice), (choice))                                               \
    X(close_tab, void(int), (int tab_id), (tab_id))                                                          \
    X(connect_rdp, void(const ConnectionValues&), NORVAK_CONNECTION_VALUES_QML, NORVAK_CONNECTION_VALUES)    \
    X(delete_item, void(int), (int id), (id))                                                                \
    X(edit_item, void(int, const std::string&), (int id, const QString& new_name), (id, new_name))           \
    X(load_server_details, void(int), (int id), (id))                                                        \
    X(move_item, void(const std::string&, int), (const QString& dragged_id, int target_id),                  \
      (dragged_id, target_id))                                                                               \
    X(rdp_key_event, void(const KeyPress&, bool),                                                            \
      (int key, const QString& text, int modifiers, bool pressed),                                           \
      (window_detail::key_press(key, text, modifiers), pressed))                                             \
    X(rdp_focus_in, void(), (), ())                                                                          \
    X(rdp_mouse_event, void(float, float, float, float, int, bool, bool),                                    \
      (double x, double y, double view_width, double view_height, int button, bool pressed, bool moved),     \
      (x, y, view_width, view_height, button, pressed, moved))                                               \
    X(rdp_resize, void(float, float), (double width, double height), (width, height))                        \
    X(rdp_wheel_event, void(float, float, float, float, float, float),                                       \
      (double x, double y, double view_width, double view_height, double delta_x, double delta_y),           \
      (x, y, view_width, view_height, delta_x, delta_y))                                                     \
    X(save_server_details, void(const ConnectionValues&), NORVAK_CONNECTION_VALUES_QML,                      \
      NORVAK_CONNECTION_VALUES)                                                                              \
    X(search_changed, void(const std::string&), (const QString& text), (text))                               \
    X(send_ctrl_alt_del, void(), (), ())                                                                     \
    X(switch_tab, void(int), (int tab_id), (tab_id))                                                         \
    X(theme_changed, void(bool), (bool dark), (dark))                                                        \
    X(toggle_folder, void(int), (int id), (id))                                                              \
    X(toggle_sidebar, void(), (), ())                                                                        \
    X(toolbar_pin_changed, void(bool), (bool pinned), (pinned))
