// The bound on a connect attempt that makes no progress: a watcher thread that cuts the attempt short once
// the bound has passed, counting only the time the attempt waits for the network, not for the user.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace rdp {

class ConnectDeadline {
  public:
    // Calls `expire` (on the watcher thread) once `bound` of unpaused time has passed, unless finished first.
    ConnectDeadline(std::chrono::milliseconds bound, std::function<void()> expire);
    ~ConnectDeadline();
    ConnectDeadline(const ConnectDeadline&) = delete;
    ConnectDeadline& operator=(const ConnectDeadline&) = delete;

    // Stops the clock for good; `expire` is neither running nor will run once this returns.
    void finish();
    // The time between a pause and its resume (a certificate prompt, a sign-in) does not count.
    void pause();
    void resume();
    bool expired() const;

  private:
    void watch();

    using Clock = std::chrono::steady_clock;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> expire_;
    Clock::duration left_;
    Clock::time_point since_;
    int paused_ = 0;
    bool finished_ = false;
    bool expired_ = false;
    std::thread watcher_;
};

// Pauses the deadline (when there is one) for the life of the object.
class DeadlinePause {
  public:
    explicit DeadlinePause(ConnectDeadline* deadline) : deadline_(deadline) {
        if (deadline_)
            deadline_->pause();
    }
    ~DeadlinePause() {
        if (deadline_)
            deadline_->resume();
    }
    DeadlinePause(const DeadlinePause&) = delete;
    DeadlinePause& operator=(const DeadlinePause&) = delete;

  private:
    ConnectDeadline* deadline_;
};

} // namespace rdp
