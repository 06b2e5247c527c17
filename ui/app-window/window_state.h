// Generated once from the window contract table and kept by hand since: the QML-facing object behind
// the `MainWindow` singleton. Every property has its default here; every callback forwards to the
// handler the core installed through MainWindow (raising one with no handler does nothing).
#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <functional>
#include <string>

#include "app-window/list_models.h"
#include "app-window/window_types.h"

class WindowState : public QObject {
    Q_OBJECT

    Q_PROPERTY(int active_tab READ active_tab WRITE set_active_tab NOTIFY active_tab_changed)
    Q_PROPERTY(bool cert_changed READ cert_changed WRITE set_cert_changed NOTIFY cert_changed_changed)
    Q_PROPERTY(QString cert_fingerprint READ cert_fingerprint WRITE set_cert_fingerprint NOTIFY cert_fingerprint_changed)
    Q_PROPERTY(QString cert_host READ cert_host WRITE set_cert_host NOTIFY cert_host_changed)
    Q_PROPERTY(QString cert_issuer READ cert_issuer WRITE set_cert_issuer NOTIFY cert_issuer_changed)
    Q_PROPERTY(QString cert_subject READ cert_subject WRITE set_cert_subject NOTIFY cert_subject_changed)
    Q_PROPERTY(bool cert_trust_always READ cert_trust_always WRITE set_cert_trust_always NOTIFY cert_trust_always_changed)
    Q_PROPERTY(bool cert_dialog_visible READ cert_dialog_visible WRITE set_cert_dialog_visible NOTIFY cert_dialog_visible_changed)
    Q_PROPERTY(QString connection_error READ connection_error WRITE set_connection_error NOTIFY connection_error_changed)
    Q_PROPERTY(bool connecting READ connecting WRITE set_connecting NOTIFY connecting_changed)
    Q_PROPERTY(QString new_folder_name READ new_folder_name WRITE set_new_folder_name NOTIFY new_folder_name_changed)
    Q_PROPERTY(QString new_server_name READ new_server_name WRITE set_new_server_name NOTIFY new_server_name_changed)
    Q_PROPERTY(int pending_delete_id READ pending_delete_id WRITE set_pending_delete_id NOTIFY pending_delete_id_changed)
    Q_PROPERTY(QString pending_delete_name READ pending_delete_name WRITE set_pending_delete_name NOTIFY pending_delete_name_changed)
    Q_PROPERTY(QString rename_text READ rename_text WRITE set_rename_text NOTIFY rename_text_changed)
    Q_PROPERTY(QString toast_message READ toast_message WRITE set_toast_message NOTIFY toast_message_changed)
    Q_PROPERTY(bool selected_is_folder READ selected_is_folder WRITE set_selected_is_folder NOTIFY selected_is_folder_changed)
    Q_PROPERTY(int selected_id READ selected_id WRITE set_selected_id NOTIFY selected_id_changed)
    Q_PROPERTY(QString selected_name READ selected_name WRITE set_selected_name NOTIFY selected_name_changed)
    Q_PROPERTY(bool server_audio READ server_audio WRITE set_server_audio NOTIFY server_audio_changed)
    Q_PROPERTY(bool server_clipboard READ server_clipboard WRITE set_server_clipboard NOTIFY server_clipboard_changed)
    Q_PROPERTY(QString server_ip READ server_ip WRITE set_server_ip NOTIFY server_ip_changed)
    Q_PROPERTY(QString server_password READ server_password WRITE set_server_password NOTIFY server_password_changed)
    Q_PROPERTY(QString server_port READ server_port WRITE set_server_port NOTIFY server_port_changed)
    Q_PROPERTY(QString server_quality READ server_quality WRITE set_server_quality NOTIFY server_quality_changed)
    Q_PROPERTY(QString server_resolution READ server_resolution WRITE set_server_resolution NOTIFY server_resolution_changed)
    Q_PROPERTY(QString server_security READ server_security WRITE set_server_security NOTIFY server_security_changed)
    Q_PROPERTY(QString server_username READ server_username WRITE set_server_username NOTIFY server_username_changed)
    Q_PROPERTY(bool sidebar_visible READ sidebar_visible WRITE set_sidebar_visible NOTIFY sidebar_visible_changed)
    Q_PROPERTY(bool toolbar_pinned READ toolbar_pinned WRITE set_toolbar_pinned NOTIFY toolbar_pinned_changed)
    Q_PROPERTY(FrameRef active_frame READ active_frame NOTIFY active_frame_changed)
    Q_PROPERTY(ServerListModel* servers READ servers CONSTANT)
    Q_PROPERTY(TabListModel* tabs READ tabs CONSTANT)

  public:
    explicit WindowState(QObject* parent = nullptr);

    int active_tab() const { return m_active_tab; }
    void set_active_tab(int value);
    bool cert_changed() const { return m_cert_changed; }
    void set_cert_changed(bool value);
    QString cert_fingerprint() const { return m_cert_fingerprint; }
    void set_cert_fingerprint(const QString& value);
    QString cert_host() const { return m_cert_host; }
    void set_cert_host(const QString& value);
    QString cert_issuer() const { return m_cert_issuer; }
    void set_cert_issuer(const QString& value);
    QString cert_subject() const { return m_cert_subject; }
    void set_cert_subject(const QString& value);
    bool cert_trust_always() const { return m_cert_trust_always; }
    void set_cert_trust_always(bool value);
    bool cert_dialog_visible() const { return m_cert_dialog_visible; }
    void set_cert_dialog_visible(bool value);
    QString connection_error() const { return m_connection_error; }
    void set_connection_error(const QString& value);
    bool connecting() const { return m_connecting; }
    void set_connecting(bool value);
    QString new_folder_name() const { return m_new_folder_name; }
    void set_new_folder_name(const QString& value);
    QString new_server_name() const { return m_new_server_name; }
    void set_new_server_name(const QString& value);
    int pending_delete_id() const { return m_pending_delete_id; }
    void set_pending_delete_id(int value);
    QString pending_delete_name() const { return m_pending_delete_name; }
    void set_pending_delete_name(const QString& value);
    QString rename_text() const { return m_rename_text; }
    void set_rename_text(const QString& value);
    QString toast_message() const { return m_toast_message; }
    void set_toast_message(const QString& value);
    bool selected_is_folder() const { return m_selected_is_folder; }
    void set_selected_is_folder(bool value);
    int selected_id() const { return m_selected_id; }
    void set_selected_id(int value);
    QString selected_name() const { return m_selected_name; }
    void set_selected_name(const QString& value);
    bool server_audio() const { return m_server_audio; }
    void set_server_audio(bool value);
    bool server_clipboard() const { return m_server_clipboard; }
    void set_server_clipboard(bool value);
    QString server_ip() const { return m_server_ip; }
    void set_server_ip(const QString& value);
    QString server_password() const { return m_server_password; }
    void set_server_password(const QString& value);
    QString server_port() const { return m_server_port; }
    void set_server_port(const QString& value);
    QString server_quality() const { return m_server_quality; }
    void set_server_quality(const QString& value);
    QString server_resolution() const { return m_server_resolution; }
    void set_server_resolution(const QString& value);
    QString server_security() const { return m_server_security; }
    void set_server_security(const QString& value);
    QString server_username() const { return m_server_username; }
    void set_server_username(const QString& value);
    bool sidebar_visible() const { return m_sidebar_visible; }
    void set_sidebar_visible(bool value);
    bool toolbar_pinned() const { return m_toolbar_pinned; }
    void set_toolbar_pinned(bool value);
    FrameRef active_frame() const { return FrameRef{m_active_frame}; }
    FramePtr active_frame_data() const { return m_active_frame; }
    void set_active_frame(FramePtr frame);
    ServerListModel* servers() { return &m_servers; }
    TabListModel* tabs() { return &m_tabs; }

    // Callbacks raised by the UI (and by tests through MainWindow).
    Q_INVOKABLE void add_folder(const QString& name);
    Q_INVOKABLE void add_server(const QString& name);
    Q_INVOKABLE void certificate_response(int choice);
    Q_INVOKABLE void close_tab(int tab_id);
    Q_INVOKABLE void connect_rdp(int id, const QString& address, const QString& port, const QString& username, const QString& password, const QString& resolution, bool clipboard, bool audio, const QString& security_protocol, const QString& quality);
    Q_INVOKABLE void delete_item(int id);
    Q_INVOKABLE void edit_item(int id, const QString& new_name);
    Q_INVOKABLE void load_server_details(int id);
    Q_INVOKABLE void move_item(const QString& dragged_id, int target_id);
    Q_INVOKABLE void rdp_key_event(const QString& text, bool pressed, bool keypad);
    Q_INVOKABLE void rdp_mouse_event(double x, double y, double view_width, double view_height, int button, bool pressed, bool moved);
    Q_INVOKABLE void rdp_resize(double width, double height);
    Q_INVOKABLE void rdp_wheel_event(double x, double y, double view_width, double view_height, double delta_x, double delta_y);
    Q_INVOKABLE void save_server_details(int id, const QString& address, const QString& port, const QString& username, const QString& password, const QString& resolution, bool clipboard, bool audio, const QString& security_protocol, const QString& quality);
    Q_INVOKABLE void search_changed(const QString& text);
    Q_INVOKABLE void send_ctrl_alt_del();
    Q_INVOKABLE void show_error(const QString& text);
    Q_INVOKABLE void switch_tab(int tab_id);
    Q_INVOKABLE void theme_changed(bool dark);
    Q_INVOKABLE void toggle_folder(int id);
    Q_INVOKABLE void toggle_sidebar();
    Q_INVOKABLE void toolbar_pin_changed(bool pinned);

    // Handlers installed by the core.
    std::function<void(const std::string&)> add_folder_handler;
    std::function<void(const std::string&)> add_server_handler;
    std::function<void(int)> certificate_response_handler;
    std::function<void(int)> close_tab_handler;
    std::function<void(const ConnectionValues&)> connect_rdp_handler;
    std::function<void(int)> delete_item_handler;
    std::function<void(int, const std::string&)> edit_item_handler;
    std::function<void(int)> load_server_details_handler;
    std::function<void(const std::string&, int)> move_item_handler;
    std::function<void(const std::string&, bool, bool)> rdp_key_event_handler;
    std::function<void(float, float, float, float, int, bool, bool)> rdp_mouse_event_handler;
    std::function<void(float, float)> rdp_resize_handler;
    std::function<void(float, float, float, float, float, float)> rdp_wheel_event_handler;
    std::function<void(const ConnectionValues&)> save_server_details_handler;
    std::function<void(const std::string&)> search_changed_handler;
    std::function<void()> send_ctrl_alt_del_handler;
    std::function<void(int)> switch_tab_handler;
    std::function<void(bool)> theme_changed_handler;
    std::function<void(int)> toggle_folder_handler;
    std::function<void()> toggle_sidebar_handler;
    std::function<void(bool)> toolbar_pin_changed_handler;

  signals:
    void active_tab_changed();
    void cert_changed_changed();
    void cert_fingerprint_changed();
    void cert_host_changed();
    void cert_issuer_changed();
    void cert_subject_changed();
    void cert_trust_always_changed();
    void cert_dialog_visible_changed();
    void connection_error_changed();
    void connecting_changed();
    void new_folder_name_changed();
    void new_server_name_changed();
    void pending_delete_id_changed();
    void pending_delete_name_changed();
    void rename_text_changed();
    void toast_message_changed();
    void selected_is_folder_changed();
    void selected_id_changed();
    void selected_name_changed();
    void server_audio_changed();
    void server_clipboard_changed();
    void server_ip_changed();
    void server_password_changed();
    void server_port_changed();
    void server_quality_changed();
    void server_resolution_changed();
    void server_security_changed();
    void server_username_changed();
    void sidebar_visible_changed();
    void toolbar_pinned_changed();
    void active_frame_changed();

  private:
    int m_active_tab = -1;
    bool m_cert_changed = false;
    QString m_cert_fingerprint = QString();
    QString m_cert_host = QString();
    QString m_cert_issuer = QString();
    QString m_cert_subject = QString();
    bool m_cert_trust_always = false;
    bool m_cert_dialog_visible = false;
    QString m_connection_error = QString();
    bool m_connecting = false;
    QString m_new_folder_name = QString();
    QString m_new_server_name = QString();
    int m_pending_delete_id = -1;
    QString m_pending_delete_name = QString();
    QString m_rename_text = QString();
    QString m_toast_message = QString();
    bool m_selected_is_folder = false;
    int m_selected_id = -1;
    QString m_selected_name = QString();
    bool m_server_audio = true;
    bool m_server_clipboard = true;
    QString m_server_ip = QString();
    QString m_server_password = QString();
    QString m_server_port = QStringLiteral("3389");
    QString m_server_quality = QStringLiteral("Medium");
    QString m_server_resolution = QStringLiteral("Adaptive");
    QString m_server_security = QStringLiteral("Auto");
    QString m_server_username = QString();
    bool m_sidebar_visible = true;
    bool m_toolbar_pinned = false;
    FramePtr m_active_frame;
    ServerListModel m_servers;
    TabListModel m_tabs;
};
