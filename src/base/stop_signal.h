// A session's stop: set once by whoever ends the session (the user closing its tab), seen by the session's
// thread at each turn and by every wait the session is in at that moment (the connect, a certificate
// prompt, a sign-in child), each of which registers how to cut itself short.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

class StopSignal {
  public:
    using Canceller = std::function<void()>;

    StopSignal() = default;
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    // Sets the signal and runs every registered canceller once, on the calling thread. Later calls do
    // nothing. Cancellers must be short and must not touch this signal.
    void stop();
    bool stopped() const { return stopped_.load(); }

    // Runs `cancel` once when the signal is set; at once when it already is. Unregisters on destruction,
    // and once the destructor has returned the canceller neither runs nor is running.
    class Registration {
      public:
        Registration(const std::shared_ptr<StopSignal>& signal, Canceller cancel);
        ~Registration();
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;

      private:
        std::shared_ptr<StopSignal> signal_;
        uint64_t token_ = 0;
    };

  private:
    std::mutex mutex_; // held while cancellers run, so that unregistering waits for a running one
    std::atomic<bool> stopped_{false};
    std::map<uint64_t, Canceller> cancellers_;
    uint64_t next_token_ = 1;
};

using StopFlag = std::shared_ptr<StopSignal>;
