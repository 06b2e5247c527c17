// The QML-facing object behind the `MainWindow` singleton, generated from the contract's lists: every
// property with its default and notification, every callback forwarding to the handler the core installed
// through MainWindow (raising one with no handler does nothing).
#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <functional>
#include <string>

#include "window/list_models.h"
#include "window/window_contract.h"
#include "window/window_types.h"

namespace window_detail {

// What a QML argument becomes for a core handler.
inline std::string to_core(const QString& value) {
    return value.toStdString();
}
inline float to_core(double value) {
    return static_cast<float>(value);
}
template <class T> const T& to_core(const T& value) {
    return value;
}

ConnectionValues connection_values(int id, const QString& address, const QString& port,
                                   const QString& username, const QString& password,
                                   const QString& resolution, bool clipboard, bool audio,
                                   const QString& security_protocol, const QString& quality);

KeyPress key_press(int key, const QString& text, int modifiers);

// Calls `handler`, if one is installed, with the arguments turned into its own types.
template <class Sig> struct Forward {
    const std::function<Sig>& handler;
    template <class... U> void operator()(const U&... args) const {
        if (handler)
            handler(to_core(args)...);
    }
};
template <class Sig> Forward<Sig> forward(const std::function<Sig>& handler) {
    return {handler};
}

} // namespace window_detail

#define NORVAK_WINDOW_STATE_PROPERTY(T, name, initial)                                                       \
    Q_PROPERTY(T name READ name WRITE set_##name NOTIFY name##_changed)                                      \
  public:                                                                                                    \
    T name() const {                                                                                         \
        return m_##name;                                                                                     \
    }                                                                                                        \
    void set_##name(const T& value) {                                                                        \
        if (m_##name == value)                                                                               \
            return;                                                                                          \
        m_##name = value;                                                                                    \
        emit name##_changed();                                                                               \
    }                                                                                                        \
    Q_SIGNAL void name##_changed();                                                                          \
                                                                                                             \
  private:                                                                                                   \
    T m_##name = initial;

#define NORVAK_WINDOW_STATE_CALLBACK(name, Sig, qml_parameters, handler_arguments)                           \
  public:                                                                                                    \
    Q_INVOKABLE void name qml_parameters {                                                                   \
        window_detail::forward(name##_handler) handler_arguments;                                            \
    }                                                                                                        \
    std::function<Sig> name##_handler;

class WindowState : public QObject {
    Q_OBJECT

    NORVAK_WINDOW_PROPERTIES(NORVAK_WINDOW_STATE_PROPERTY)
    Q_PROPERTY(FrameRef active_frame READ active_frame NOTIFY active_frame_changed)
    Q_PROPERTY(ServerListModel* servers READ servers CONSTANT)
    Q_PROPERTY(TabListModel* tabs READ tabs CONSTANT)

    // Callbacks raised by the UI (and by tests), each with the handler the core installs.
    NORVAK_WINDOW_CALLBACKS(NORVAK_WINDOW_STATE_CALLBACK)

  public:
    explicit WindowState(QObject* parent = nullptr);

    FrameRef active_frame() const { return FrameRef{m_active_frame}; }
    FramePtr active_frame_data() const { return m_active_frame; }
    void set_active_frame(FramePtr frame);
    ServerListModel* servers() { return &m_servers; }
    TabListModel* tabs() { return &m_tabs; }

    // The one callback with a handler of the window's own: the text becomes the connection error, under
    // the dialog's own title.
    Q_INVOKABLE void show_error(const QString& text) {
        set_connection_error_title(QString());
        set_connection_error(text);
    }

  signals:
    void active_frame_changed();

  private:
    FramePtr m_active_frame;
    ServerListModel m_servers;
    TabListModel m_tabs;
};

#undef NORVAK_WINDOW_STATE_PROPERTY
#undef NORVAK_WINDOW_STATE_CALLBACK
