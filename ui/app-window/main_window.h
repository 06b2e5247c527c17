// The main window handle: the only way the core reads and writes the window's properties and installs
// handlers for its callbacks, on the UI thread.
#pragma once

#include <QPointer>
#include <QQuickWindow>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app-window/theme_state.h"
#include "app-window/window_state.h"
#include "app-window/window_types.h"
#include "result.h"

class QQmlApplicationEngine;


struct PhysicalSize {
    int width = 0;
    int height = 0;
};

class MainWindow;
using MainWindowPtr = std::shared_ptr<MainWindow>;

// Does not keep the window alive; upgrades only on the UI thread while the window exists.
class WeakWindow {
  public:
    WeakWindow() = default;
    explicit WeakWindow(const MainWindowPtr& window) : window_(window) {}
    MainWindowPtr upgrade() const;

  private:
    std::weak_ptr<MainWindow> window_;
};

// True on the thread that runs the UI event loop: the only one that may touch the window.
bool on_ui_thread();

class MainWindow : public std::enable_shared_from_this<MainWindow> {
  public:
    // Builds the QML root (the application object must exist) and its native window, not yet shown.
    static Result<MainWindowPtr> create();
    // The same contract with no screen: for controller tests. Its size and scale factor are settable.
    static MainWindowPtr create_headless(PhysicalSize size = {1000, 700}, double scale = 1.0);
    ~MainWindow();

    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Shows the window and runs the event loop until it is closed.
    Status run();

    WeakWindow weak() { return WeakWindow(shared_from_this()); }

    // The window's size in physical pixels and its scale factor (physical pixels per logical pixel).
    PhysicalSize physical_size() const;
    double scale_factor() const;
    void set_headless_geometry(PhysicalSize size, double scale);
    QQuickWindow* window() const { return window_; }

    bool theme_dark() const { return theme_->dark(); }
    void set_theme_dark(bool dark) { theme_->set_dark(dark); }

    FramePtr active_frame() const { return state_->active_frame_data(); }
    void set_active_frame(FramePtr frame) { state_->set_active_frame(std::move(frame)); }

    const std::vector<ServerNode>& servers() const { return state_->servers()->rows(); }
    void set_servers(std::vector<ServerNode> rows) { state_->servers()->replace(std::move(rows)); }
    const std::vector<ConnectionTab>& tabs() const { return state_->tabs()->rows(); }
    void set_tabs(std::vector<ConnectionTab> rows) { state_->tabs()->replace(std::move(rows)); }

    WindowState* state() const { return state_.get(); }
    ThemeState* theme() const { return theme_.get(); }

    // Properties.
    int active_tab() const { return state_->active_tab(); }
    void set_active_tab(int value) { state_->set_active_tab(value); }
    bool cert_changed() const { return state_->cert_changed(); }
    void set_cert_changed(bool value) { state_->set_cert_changed(value); }
    std::string cert_fingerprint() const;
    void set_cert_fingerprint(const std::string& value);
    std::string cert_host() const;
    void set_cert_host(const std::string& value);
    std::string cert_issuer() const;
    void set_cert_issuer(const std::string& value);
    std::string cert_subject() const;
    void set_cert_subject(const std::string& value);
    bool cert_trust_always() const { return state_->cert_trust_always(); }
    void set_cert_trust_always(bool value) { state_->set_cert_trust_always(value); }
    bool cert_dialog_visible() const { return state_->cert_dialog_visible(); }
    void set_cert_dialog_visible(bool value) { state_->set_cert_dialog_visible(value); }
    std::string connection_error() const;
    void set_connection_error(const std::string& value);
    bool connecting() const { return state_->connecting(); }
    void set_connecting(bool value) { state_->set_connecting(value); }
    std::string new_folder_name() const;
    void set_new_folder_name(const std::string& value);
    std::string new_server_name() const;
    void set_new_server_name(const std::string& value);
    int pending_delete_id() const { return state_->pending_delete_id(); }
    void set_pending_delete_id(int value) { state_->set_pending_delete_id(value); }
    std::string pending_delete_name() const;
    void set_pending_delete_name(const std::string& value);
    std::string rename_text() const;
    void set_rename_text(const std::string& value);
    std::string toast_message() const;
    void set_toast_message(const std::string& value);
    bool selected_is_folder() const { return state_->selected_is_folder(); }
    void set_selected_is_folder(bool value) { state_->set_selected_is_folder(value); }
    int selected_id() const { return state_->selected_id(); }
    void set_selected_id(int value) { state_->set_selected_id(value); }
    std::string selected_name() const;
    void set_selected_name(const std::string& value);
    bool server_audio() const { return state_->server_audio(); }
    void set_server_audio(bool value) { state_->set_server_audio(value); }
    bool server_clipboard() const { return state_->server_clipboard(); }
    void set_server_clipboard(bool value) { state_->set_server_clipboard(value); }
    std::string server_ip() const;
    void set_server_ip(const std::string& value);
    std::string server_password() const;
    void set_server_password(const std::string& value);
    std::string server_port() const;
    void set_server_port(const std::string& value);
    std::string server_quality() const;
    void set_server_quality(const std::string& value);
    std::string server_resolution() const;
    void set_server_resolution(const std::string& value);
    std::string server_security() const;
    void set_server_security(const std::string& value);
    std::string server_username() const;
    void set_server_username(const std::string& value);
    bool sidebar_visible() const { return state_->sidebar_visible(); }
    void set_sidebar_visible(bool value) { state_->set_sidebar_visible(value); }
    bool toolbar_pinned() const { return state_->toolbar_pinned(); }
    void set_toolbar_pinned(bool value) { state_->set_toolbar_pinned(value); }

    // Callbacks: install a handler (one each, a later one replaces it) or raise one.
    void on_add_folder(std::function<void(const std::string&)> handler) { state_->add_folder_handler = std::move(handler); }
    void add_folder(const std::string& name) { state_->add_folder(QString::fromStdString(name)); }
    void on_add_server(std::function<void(const std::string&)> handler) { state_->add_server_handler = std::move(handler); }
    void add_server(const std::string& name) { state_->add_server(QString::fromStdString(name)); }
    void on_certificate_response(std::function<void(int)> handler) { state_->certificate_response_handler = std::move(handler); }
    void certificate_response(int choice) { state_->certificate_response(choice); }
    void on_close_tab(std::function<void(int)> handler) { state_->close_tab_handler = std::move(handler); }
    void close_tab(int tab_id) { state_->close_tab(tab_id); }
    void on_connect_rdp(std::function<void(const ConnectionValues&)> handler) { state_->connect_rdp_handler = std::move(handler); }
    void connect_rdp(const ConnectionValues& values) { state_->connect_rdp(values.id, QString::fromStdString(values.address), QString::fromStdString(values.port), QString::fromStdString(values.username), QString::fromStdString(values.password), QString::fromStdString(values.resolution), values.clipboard, values.audio, QString::fromStdString(values.security_protocol), QString::fromStdString(values.quality)); }
    void on_delete_item(std::function<void(int)> handler) { state_->delete_item_handler = std::move(handler); }
    void delete_item(int id) { state_->delete_item(id); }
    void on_edit_item(std::function<void(int, const std::string&)> handler) { state_->edit_item_handler = std::move(handler); }
    void edit_item(int id, const std::string& new_name) { state_->edit_item(id, QString::fromStdString(new_name)); }
    void on_load_server_details(std::function<void(int)> handler) { state_->load_server_details_handler = std::move(handler); }
    void load_server_details(int id) { state_->load_server_details(id); }
    void on_move_item(std::function<void(const std::string&, int)> handler) { state_->move_item_handler = std::move(handler); }
    void move_item(const std::string& dragged_id, int target_id) { state_->move_item(QString::fromStdString(dragged_id), target_id); }
    void on_rdp_key_event(std::function<void(const std::string&, bool, bool)> handler) { state_->rdp_key_event_handler = std::move(handler); }
    void rdp_key_event(const std::string& text, bool pressed, bool keypad) { state_->rdp_key_event(QString::fromStdString(text), pressed, keypad); }
    void on_rdp_mouse_event(std::function<void(float, float, float, float, int, bool, bool)> handler) { state_->rdp_mouse_event_handler = std::move(handler); }
    void rdp_mouse_event(float x, float y, float view_width, float view_height, int button, bool pressed, bool moved) { state_->rdp_mouse_event(x, y, view_width, view_height, button, pressed, moved); }
    void on_rdp_resize(std::function<void(float, float)> handler) { state_->rdp_resize_handler = std::move(handler); }
    void rdp_resize(float width, float height) { state_->rdp_resize(width, height); }
    void on_rdp_wheel_event(std::function<void(float, float, float, float, float, float)> handler) { state_->rdp_wheel_event_handler = std::move(handler); }
    void rdp_wheel_event(float x, float y, float view_width, float view_height, float delta_x, float delta_y) { state_->rdp_wheel_event(x, y, view_width, view_height, delta_x, delta_y); }
    void on_save_server_details(std::function<void(const ConnectionValues&)> handler) { state_->save_server_details_handler = std::move(handler); }
    void save_server_details(const ConnectionValues& values) { state_->save_server_details(values.id, QString::fromStdString(values.address), QString::fromStdString(values.port), QString::fromStdString(values.username), QString::fromStdString(values.password), QString::fromStdString(values.resolution), values.clipboard, values.audio, QString::fromStdString(values.security_protocol), QString::fromStdString(values.quality)); }
    void on_search_changed(std::function<void(const std::string&)> handler) { state_->search_changed_handler = std::move(handler); }
    void search_changed(const std::string& text) { state_->search_changed(QString::fromStdString(text)); }
    void on_send_ctrl_alt_del(std::function<void()> handler) { state_->send_ctrl_alt_del_handler = std::move(handler); }
    void send_ctrl_alt_del() { state_->send_ctrl_alt_del(); }
    void show_error(const std::string& text) { state_->show_error(QString::fromStdString(text)); }
    void on_switch_tab(std::function<void(int)> handler) { state_->switch_tab_handler = std::move(handler); }
    void switch_tab(int tab_id) { state_->switch_tab(tab_id); }
    void on_theme_changed(std::function<void(bool)> handler) { state_->theme_changed_handler = std::move(handler); }
    void theme_changed(bool dark) { state_->theme_changed(dark); }
    void on_toggle_folder(std::function<void(int)> handler) { state_->toggle_folder_handler = std::move(handler); }
    void toggle_folder(int id) { state_->toggle_folder(id); }
    void on_toggle_sidebar(std::function<void()> handler) { state_->toggle_sidebar_handler = std::move(handler); }
    void toggle_sidebar() { state_->toggle_sidebar(); }
    void on_toolbar_pin_changed(std::function<void(bool)> handler) { state_->toolbar_pin_changed_handler = std::move(handler); }
    void toolbar_pin_changed(bool pinned) { state_->toolbar_pin_changed(pinned); }

  private:
    MainWindow();
    std::unique_ptr<ThemeState> theme_;
    std::unique_ptr<WindowState> state_;
    std::unique_ptr<QQmlApplicationEngine> engine_;
    QPointer<QQuickWindow> window_;
    PhysicalSize headless_size_{1000, 700};
    double headless_scale_ = 1.0;
};
