// What one session keeps beside its FreeRDP context, reached from FreeRDP's hooks through the context.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include "rdp/frames.h"

namespace rdp {

struct SessionContext {
    uint32_t tab_id = 0;

    // The trust store's text when it refused this session's certificate.
    std::mutex rejection_mutex;
    std::string rejection;

    void set_frame_callback(std::function<void(const PaintSource&)> callback) {
        std::lock_guard lock(frame_mutex_);
        frame_callback_ = std::move(callback);
    }
    // Bound to the session, not to a thread: paints ended on a channel thread (graphics pipeline) count too.
    void call_frame_callback(const PaintSource& paint) {
        std::lock_guard lock(frame_mutex_);
        if (frame_callback_)
            frame_callback_(paint);
    }

    void set_rejection(std::string text) {
        std::lock_guard lock(rejection_mutex);
        rejection = std::move(text);
    }
    std::string take_rejection() {
        std::lock_guard lock(rejection_mutex);
        return std::exchange(rejection, {});
    }

  private:
    std::mutex frame_mutex_;
    std::function<void(const PaintSource&)> frame_callback_;
};

} // namespace rdp
