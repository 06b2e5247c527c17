/*
 * Runs each canceller on stop, or at registration if the stop came first.
 */
#include "stop_signal.h"

#include <utility>

void StopSignal::stop() {
    std::lock_guard lock(mutex_);
    // Set under the lock, so a racing registration is either already in the map or sees the flag.
    if (stopped_.exchange(true))
        return;
    for (auto& [token, cancel] : cancellers_)
        if (cancel)
            cancel();
    cancellers_.clear();
}

StopSignal::Registration::Registration(const std::shared_ptr<StopSignal>& signal, Canceller cancel)
    : signal_(signal) {
    if (!signal_ || !cancel)
        return;
    std::lock_guard lock(signal_->mutex_);
    if (signal_->stopped_.load()) {
        cancel();
        return;
    }
    token_ = signal_->next_token_++;
    signal_->cancellers_.emplace(token_, std::move(cancel));
}

StopSignal::Registration::~Registration() {
    // Token 0 means nothing was stored, so there is nothing to erase.
    if (!signal_ || token_ == 0)
        return;
    std::lock_guard lock(signal_->mutex_);
    signal_->cancellers_.erase(token_);
}
