// Input for a session: the event values, each tab's bounded queue, and the registry of queues and the
// engine's active tab that the UI thread and the session threads share (in the engine's state).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "adapter.h"

namespace rdp {

struct RdpInputEvent {
    enum class Kind : uint16_t {
        Mouse = 0,
        Keyboard = 1,
        Unicode = 2,
        Resize = 3,
        ClipboardChanged = 4,
        LockKeys = 5
    };
    Kind kind = Kind::Mouse;
    uint16_t flags = 0; // LockKeys: the locks that are on (RDP's synchronize flags)
    uint16_t x = 0;     // Mouse: remote-desktop pixels
    uint16_t y = 0;
    uint16_t code = 0;    // Keyboard: scan code set 1 make code; Unicode: a UTF-16 code unit
    uint32_t width = 0;   // Resize: physical pixels
    uint32_t height = 0;
    CliprdrClientContext* clipboard = nullptr; // ClipboardChanged: not owned

    static RdpInputEvent mouse(uint16_t flags, uint16_t x, uint16_t y) {
        RdpInputEvent e;
        e.kind = Kind::Mouse;
        e.flags = flags;
        e.x = x;
        e.y = y;
        return e;
    }
    static RdpInputEvent keyboard(uint16_t flags, uint16_t code) {
        RdpInputEvent e;
        e.kind = Kind::Keyboard;
        e.flags = flags;
        e.code = code;
        return e;
    }
    static RdpInputEvent unicode(uint16_t flags, uint16_t code) {
        RdpInputEvent e;
        e.kind = Kind::Unicode;
        e.flags = flags;
        e.code = code;
        return e;
    }
    static RdpInputEvent resize(uint32_t width, uint32_t height) {
        RdpInputEvent e;
        e.kind = Kind::Resize;
        e.width = width;
        e.height = height;
        return e;
    }
    // The server's Num, Caps and Scroll Lock are to be as the local ones.
    static RdpInputEvent lock_keys(uint16_t flags) {
        RdpInputEvent e;
        e.kind = Kind::LockKeys;
        e.flags = flags;
        return e;
    }
    static RdpInputEvent clipboard_changed(CliprdrClientContext* context) {
        RdpInputEvent e;
        e.kind = Kind::ClipboardChanged;
        e.clipboard = context;
        return e;
    }
};

// A bounded queue shared by the senders (UI thread, clipboard monitor) and one session thread.
// Senders never block; an event that finds the queue full or the receiver gone is dropped. An event sent
// to an empty queue makes its wake descriptor readable, so that the session thread, waiting for the
// network and that descriptor at once, sends it on at once.
class InputQueue {
  public:
    static constexpr size_t kCapacity = 512;

    InputQueue();
    ~InputQueue();
    InputQueue(const InputQueue&) = delete;
    InputQueue& operator=(const InputQueue&) = delete;

    // False when the event was dropped.
    bool try_send(const RdpInputEvent& event);
    // Waits at most `timeout_ms` for an event.
    std::optional<RdpInputEvent> receive_for(int timeout_ms);
    std::optional<RdpInputEvent> try_receive();
    // The session thread ends: later sends are dropped.
    void close_receiver();
    // An eventfd, readable while events may be waiting (-1 if none could be made: the session then polls).
    int wake_descriptor() const { return wake_fd_; }
    // Called before the receiver takes what is queued: a later send makes the descriptor readable again.
    void clear_wake();

    // The size of the remote desktop that the tab's pointer positions refer to: its session's last painted
    // desktop (1920 x 1080 until the first paint). Set by the painting thread, read by the UI thread.
    struct DesktopSize {
        uint32_t width = 0;
        uint32_t height = 0;
        bool operator==(const DesktopSize&) const = default;
    };
    DesktopSize desktop_size() const;
    // Returns the size it replaces.
    DesktopSize set_desktop_size(DesktopSize size);

  private:
    static uint64_t pack(DesktopSize s) { return uint64_t(s.width) << 32 | s.height; }
    std::atomic<uint64_t> desktop_size_{uint64_t(1920) << 32 | 1080};
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<RdpInputEvent> events_;
    bool receiver_closed_ = false;
    int wake_fd_ = -1;
};
using InputSender = std::shared_ptr<InputQueue>;
using InputReceiver = std::shared_ptr<InputQueue>;

struct EngineState;

// INPUT_CHANNELS: each tab's sending end.
struct InputChannels {
    std::mutex mutex;
    std::unordered_map<uint32_t, InputSender> senders;
};

// Makes the tab the engine's active one (-1: none).
void activate_tab(EngineState& state, int32_t tab_id);

void register_input_channel(EngineState& state, uint32_t tab_id, InputSender sender);
void unregister_input_channel(EngineState& state, uint32_t tab_id);
std::optional<InputSender> get_input_channel(EngineState& state, uint32_t tab_id);

// Queues an event to the engine's active tab; dropped when there is none or its queue is full.
void send_to_active_tab(EngineState& state, const RdpInputEvent& event);

} // namespace rdp
