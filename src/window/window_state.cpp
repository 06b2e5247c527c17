#include "window/window_state.h"

namespace window_detail {

ConnectionValues connection_values(int id, const QString& address, const QString& port,
                                   const QString& username, const QString& password,
                                   const QString& resolution, bool clipboard, bool audio,
                                   const QString& security_protocol, const QString& quality) {
    return ConnectionValues{id,
                            to_core(address),
                            to_core(port),
                            to_core(username),
                            to_core(password),
                            to_core(resolution),
                            clipboard,
                            audio,
                            to_core(security_protocol),
                            to_core(quality)};
}

KeyPress key_press(int key, const QString& text, int modifiers) {
    return KeyPress{key, to_core(text), static_cast<uint32_t>(modifiers)};
}

} // namespace window_detail

WindowState::WindowState(QObject* parent) : QObject(parent) {}

void WindowState::set_active_frame(FramePtr frame) {
    if (!frame && !m_active_frame)
        return;
    m_active_frame = std::move(frame);
    emit active_frame_changed();
}
