// The main window handle: the only way the core reads and writes the window's properties and installs
// handlers for its callbacks, on the UI thread.
#pragma once

#include <QPointer>
#include <QQuickWindow>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "result.h"
#include "window/lock_keys.h"
#include "window/theme_state.h"
#include "window/window_state.h"
#include "window/window_types.h"

class QQmlApplicationEngine;

struct PhysicalSize {
    int width = 0;
    int height = 0;
};

namespace window_detail {

// A property's type on the core's side: QML's text is std::string there, other types are the same.
template <class T> struct CoreValue {
    using type = T;
    static T to_core(const T& value) { return value; }
    static T to_ui(const T& value) { return value; }
};
template <> struct CoreValue<QString> {
    using type = std::string;
    static std::string to_core(const QString& value) { return value.toStdString(); }
    static QString to_ui(const std::string& value) { return QString::fromStdString(value); }
};

// Raising a callback from the core, written as a call: `window->add_folder("name")`. It calls the
// installed handler with the core's own values, as the QML invokable would after converting them.
template <class Sig> class Raise;
template <class... A> class Raise<void(A...)> {
  public:
    explicit Raise(const std::function<void(A...)>& handler) : handler_(handler) {}
    Raise(const Raise&) = delete;
    Raise& operator=(const Raise&) = delete;
    void operator()(A... args) const {
        if (handler_)
            handler_(std::forward<A>(args)...);
    }

  private:
    const std::function<void(A...)>& handler_;
};

} // namespace window_detail

#define NORVAK_MAIN_WINDOW_PROPERTY(T, name, initial)                                                        \
    window_detail::CoreValue<T>::type name() const {                                                         \
        return window_detail::CoreValue<T>::to_core(state_->name());                                         \
    }                                                                                                        \
    void set_##name(const window_detail::CoreValue<T>::type& value) {                                        \
        state_->set_##name(window_detail::CoreValue<T>::to_ui(value));                                       \
    }
#define NORVAK_MAIN_WINDOW_INSTALL(name, Sig, qml_parameters, handler_arguments)                             \
    void on_##name(std::function<Sig> handler) { state_->name##_handler = std::move(handler); }
#define NORVAK_MAIN_WINDOW_RAISE(name, Sig, qml_parameters, handler_arguments)                               \
    const window_detail::Raise<Sig> name{state_->name##_handler};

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
    // The local keyboard's lock keys where the platform tells them (a headless window: as set).
    std::optional<LockKeys> lock_keys() const;
    void set_headless_lock_keys(std::optional<LockKeys> keys) { headless_lock_keys_ = keys; }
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

    // Every property of the contract: `name()` and `set_name(value)`, with std::string for QML's text.
    NORVAK_WINDOW_PROPERTIES(NORVAK_MAIN_WINDOW_PROPERTY)

    // Every callback of the contract: `on_name(handler)` installs its one handler (a later one replaces
    // it); `name(arguments...)`, below, raises it.
    NORVAK_WINDOW_CALLBACKS(NORVAK_MAIN_WINDOW_INSTALL)
    void show_error(const std::string& text) { state_->show_error(QString::fromStdString(text)); }

  private:
    MainWindow();
    std::unique_ptr<ThemeState> theme_;
    std::unique_ptr<WindowState> state_;
    std::unique_ptr<QQmlApplicationEngine> engine_;
    QPointer<QQuickWindow> window_;
    PhysicalSize headless_size_{1000, 700};
    double headless_scale_ = 1.0;
    std::optional<LockKeys> headless_lock_keys_;

  public:
    // The raisers come after `state_`, whose handlers they call.
    NORVAK_WINDOW_CALLBACKS(NORVAK_MAIN_WINDOW_RAISE)
};

#undef NORVAK_MAIN_WINDOW_PROPERTY
#undef NORVAK_MAIN_WINDOW_INSTALL
#undef NORVAK_MAIN_WINDOW_RAISE
