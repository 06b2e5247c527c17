#include "rdp/input_events.h"

#include <cerrno>
#include <chrono>
#include <sys/eventfd.h>
#include <unistd.h>

#include "rdp/engine_state.h"

namespace rdp {

InputQueue::InputQueue() : wake_fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

InputQueue::~InputQueue() {
    if (wake_fd_ >= 0)
        close(wake_fd_);
}

bool InputQueue::try_send(const RdpInputEvent& event) {
    bool was_empty;
    {
        std::lock_guard lock(mutex_);
        if (receiver_closed_ || events_.size() >= kCapacity)
            return false;
        was_empty = events_.empty();
        events_.push_back(event);
    }
    ready_.notify_one();
    // The receiver clears the descriptor before it empties the queue: an event that finds the queue
    // empty comes after that and wakes it again; one behind others is taken with them.
    if (was_empty && wake_fd_ >= 0) {
        const uint64_t one = 1;
        while (write(wake_fd_, &one, sizeof(one)) < 0 && errno == EINTR) {
        }
    }
    return true;
}

void InputQueue::clear_wake() {
    if (wake_fd_ < 0)
        return;
    uint64_t count;
    while (read(wake_fd_, &count, sizeof(count)) < 0 && errno == EINTR) {
    }
}

std::optional<RdpInputEvent> InputQueue::receive_for(int timeout_ms) {
    std::unique_lock lock(mutex_);
    // The predicate is tested before sleeping and after each wake-up, so an event queued earlier
    // is taken at once and a spurious wake-up does not reach front() on an empty deque.
    if (!ready_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return !events_.empty(); }))
        return std::nullopt;
    RdpInputEvent event = events_.front();
    events_.pop_front();
    return event;
}

std::optional<RdpInputEvent> InputQueue::try_receive() {
    std::lock_guard lock(mutex_);
    if (events_.empty())
        return std::nullopt;
    RdpInputEvent event = events_.front();
    events_.pop_front();
    return event;
}

void InputQueue::close_receiver() {
    std::lock_guard lock(mutex_);
    receiver_closed_ = true;
    events_.clear();
}

InputQueue::DesktopSize InputQueue::desktop_size() const {
    // One atomic load yields both halves, width in the high 32 bits, so a reader cannot pair an
    // old width with a new height.
    const uint64_t v = desktop_size_.load();
    return {static_cast<uint32_t>(v >> 32), static_cast<uint32_t>(v)};
}

InputQueue::DesktopSize InputQueue::set_desktop_size(DesktopSize size) {
    const uint64_t old = desktop_size_.exchange(pack(size));
    return {static_cast<uint32_t>(old >> 32), static_cast<uint32_t>(old)};
}

void activate_tab(EngineState& state, int32_t tab_id) {
    state.ACTIVE_TAB_ID.store(tab_id);
}

void register_input_channel(EngineState& state, uint32_t tab_id, InputSender sender) {
    auto& c = state.INPUT_CHANNELS;
    std::lock_guard lock(c.mutex);
    c.senders[tab_id] = std::move(sender);
}

void unregister_input_channel(EngineState& state, uint32_t tab_id) {
    auto& c = state.INPUT_CHANNELS;
    std::lock_guard lock(c.mutex);
    c.senders.erase(tab_id);
}

std::optional<InputSender> get_input_channel(EngineState& state, uint32_t tab_id) {
    auto& c = state.INPUT_CHANNELS;
    std::lock_guard lock(c.mutex);
    auto it = c.senders.find(tab_id);
    if (it == c.senders.end())
        return std::nullopt;
    // Copies the shared pointer under the lock, so the queue outlives an unregister that happens
    // while the caller is still sending.
    return it->second;
}

void send_to_active_tab(EngineState& state, const RdpInputEvent& event) {
    const int32_t tab = state.ACTIVE_TAB_ID.load();
    if (tab < 0)
        return;
    if (auto sender = get_input_channel(state, static_cast<uint32_t>(tab)))
        (*sender)->try_send(event);
}

} // namespace rdp
