/*
 * Counts down a connect attempt's unpaused time on a watcher thread and calls `expire_` at most
 * once. `left_` is the time remaining as of `since_`, the start of the current running stretch;
 * each change wakes the watcher, which works out its end anew.
 */
#include "rdp/connect_deadline.h"

#include <utility>

namespace rdp {

ConnectDeadline::ConnectDeadline(std::chrono::milliseconds bound, std::function<void()> expire)
    : expire_(std::move(expire)), left_(bound), since_(Clock::now()) {
    watcher_ = std::thread([this] { watch(); });
}

ConnectDeadline::~ConnectDeadline() { finish(); }

void ConnectDeadline::finish() {
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    changed_.notify_all();
    if (watcher_.joinable() && watcher_.get_id() != std::this_thread::get_id())
        watcher_.join();
}

void ConnectDeadline::pause() {
    std::lock_guard lock(mutex_);
    // Pauses nest, and only the outermost stops the clock. With a bound of 10 s, a pause after 4 s
    // leaves 6 s, counted from the matching resume.
    if (paused_++ == 0)
        left_ -= Clock::now() - since_;
    changed_.notify_all();
}

void ConnectDeadline::resume() {
    std::lock_guard lock(mutex_);
    if (paused_ > 0 && --paused_ == 0)
        since_ = Clock::now();
    changed_.notify_all();
}

bool ConnectDeadline::expired() const {
    std::lock_guard lock(mutex_);
    return expired_;
}

void ConnectDeadline::watch() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (finished_)
            return;
        if (paused_ > 0) {
            changed_.wait(lock);
            continue;
        }
        const Clock::time_point end = since_ + left_;
        if (Clock::now() >= end)
            break;
        changed_.wait_until(lock, end);
    }
    // The mutex is not recursive, so `expire_` must not call this object's methods.
    expired_ = true;
    // Under the lock: finish() returns only once the attempt has been cut short or will not be.
    expire_();
}

} // namespace rdp
