// Keyboard, pointer, wheel and size input for the engine's active session, queued without waiting.
#include <fmt/format.h>

#include "app/controller.h"
#include "app/input_mapping.h"
#include "log.h"
#include "rdp/engine_state.h"

namespace {

// The active tab's queue; none when no tab is active or it has no queue.
std::optional<std::pair<uint32_t, rdp::InputSender>> active_sender(const Controller& c) {
    rdp::EngineState& engine = *c.sessions->engine;
    const int32_t tab = engine.ACTIVE_TAB_ID.load();
    if (tab < 0)
        return std::nullopt;
    auto sender = rdp::get_input_channel(engine, static_cast<uint32_t>(tab));
    if (!sender || !*sender)
        return std::nullopt;
    return std::make_pair(static_cast<uint32_t>(tab), std::move(*sender));
}

// A refused event (full queue, session gone) is dropped: input must never hold up the UI thread.
void send(const rdp::InputSender& sender, const rdp::RdpInputEvent& event) { (void)sender->try_send(event); }

// Onto the active tab's own desktop: sessions of several tabs paint desktops of different sizes.
std::optional<input_mapping::RemotePoint> map_active(const rdp::InputSender& sender, float x, float y,
                                                     float view_width, float view_height) {
    const auto desktop = sender->desktop_size();
    return input_mapping::map_to_desktop(x, y, view_width, view_height, desktop.width, desktop.height);
}

} // namespace

void on_rdp_mouse_event(const Controller& c, float x, float y, float view_width, float view_height,
                        int button, bool pressed, bool moved) {
    auto target = active_sender(c);
    if (!target)
        return;
    const auto& sender = target->second;
    const auto point = map_active(sender, x, y, view_width, view_height);
    if (!point)
        return;
    send(sender, rdp::RdpInputEvent::mouse(input_mapping::kPtrMove, point->x, point->y));
    if (moved)
        return;
    const auto flag = input_mapping::button_flag(button);
    if (!flag)
        return;
    const uint16_t flags = *flag | (pressed ? input_mapping::kPtrDown : 0);
    LOG_TRACE(targets::app, "RDP Mouse Click Event: btn={}, is_down={}, x={}, y={}, final_x={}, final_y={}", button,
              pressed, x, y, point->x, point->y);
    send(sender, rdp::RdpInputEvent::mouse(flags, point->x, point->y));
}

void on_rdp_wheel_event(const Controller& c, float x, float y, float view_width, float view_height,
                        float /*delta_x*/, float delta_y) {
    auto target = active_sender(c);
    if (!target)
        return;
    const auto flags = input_mapping::wheel_flags(delta_y);
    if (!flags)
        return;
    const auto point = map_active(target->second, x, y, view_width, view_height);
    if (!point)
        return;
    send(target->second, rdp::RdpInputEvent::mouse(*flags, point->x, point->y));
}

void on_rdp_key_event(const Controller& c, const KeyPress& key, bool pressed) {
    auto target = active_sender(c);
    if (!target)
        return;
    const std::string text = input_mapping::key_text(key);
    LOG_TRACE(targets::app, "RDP Keyboard Event: key='{}', is_down={}", input_mapping::loggable_key_text(text),
              pressed);
    for (const auto& event : input_mapping::key_events(text, pressed, key.keypad()))
        send(target->second, event);
}

void on_send_ctrl_alt_del(const Controller& c) {
    auto target = active_sender(c);
    if (!target)
        return;
    for (const auto& event : input_mapping::ctrl_alt_del_sequence())
        send(target->second, event);
    LOG_INFO(targets::app, "Sent Ctrl+Alt+Del sequence");
}

void sync_lock_keys(MainWindow& window, rdp::EngineState& engine, uint32_t tab_id) {
    const std::optional<LockKeys> keys = window.lock_keys();
    if (!keys)
        return; // the platform does not tell: the lock keys typed in the view still reach the server
    auto sender = rdp::get_input_channel(engine, tab_id);
    if (!sender || !*sender)
        return;
    LOG_DEBUG(targets::app, "Lock keys of tab {}: Num {}, Caps {}, Scroll {}", tab_id, keys->num, keys->caps,
              keys->scroll);
    send(*sender,
         rdp::RdpInputEvent::lock_keys(input_mapping::lock_key_flags(keys->num, keys->caps, keys->scroll)));
}

void on_rdp_focus_in(const Controller& c) {
    auto target = active_sender(c);
    auto window = c.window.upgrade();
    if (!target || !window)
        return;
    sync_lock_keys(*window, *c.sessions->engine, target->first);
}

void on_rdp_resize(const Controller& c, float width, float height) {
    if (!(width > 0) || !(height > 0))
        return;
    auto target = active_sender(c);
    if (!target)
        return;
    double scale = 1.0;
    if (auto window = c.window.upgrade())
        scale = window->scale_factor();
    const auto size = input_mapping::physical_size(width, height, scale);
    LOG_INFO(targets::app, "rdp_resize: view {:.0f}x{:.0f} logical, scale {:.2f} -> {}x{} physical (tab {})", width,
             height, scale, size.width, size.height, target->first);
    send(target->second, rdp::RdpInputEvent::resize(size.width, size.height));
}
