// What one session keeps beside its FreeRDP context, reached from FreeRDP's hooks through the context.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "rdp/connect_deadline.h"
#include "rdp/frames.h"
#include "rdp/h264_stream.h"
#include "rdp/input_events.h"
#include "stop_signal.h"

namespace rdp {

struct EngineState;

struct SessionContext {
    uint32_t tab_id = 0;
    // The session's FreeRDP instance (not owned): the key of its entries in the engine's registries.
    freerdp* instance = nullptr;
    // The process's engine state, shared with the controller.
    std::shared_ptr<EngineState> engine;
    // Where the session reports to.
    std::shared_ptr<SessionSink> sink;
    // The clipboard channel's context, remembered between the teardown steps that need it.
    CliprdrClientContext* clipboard_at_teardown = nullptr;
    // Set when the user closes the tab; the waits the session's hooks run register on it.
    StopFlag stop;
    // The tab's input queue, which also carries the size of the desktop its pointer positions refer to.
    InputReceiver input;
    // While `freerdp_connect` runs (on the session thread, as do the hooks that pause it).
    ConnectDeadline* deadline = nullptr;

    // The trust store's text when it refused this session's certificate.
    std::mutex rejection_mutex;
    std::string rejection;

    // The desired size (width << 32 | height) last asked for again after the server's desktop took another.
    std::atomic<uint64_t> layout_asked_again{0};

    // The codecs (1 << FFI_CODEC_*) the server has drawn with so far.
    std::atomic<uint32_t> codecs_seen{0};

    // The graphics pipeline's H.264 streams, on the graphics channel's thread.
    H264StreamGuard h264_guard;

    // Inside a frame the server marked with a begin marker and has not ended yet.
    std::atomic<bool> in_marked_frame{false};

    // Set on the session thread before it connects: paints it ends belong to the batch it is processing.
    void set_frame_callback(std::function<void(const PaintSource&, PaintStep)> callback) {
        std::lock_guard lock(frame_mutex_);
        frame_callback_ = std::move(callback);
        batch_thread_ = std::this_thread::get_id();
    }
    // Bound to the session, not to a thread: paints ended on a channel thread (graphics pipeline) count too.
    void call_frame_callback(const PaintSource& paint, PaintStep step) {
        std::lock_guard lock(frame_mutex_);
        if (frame_callback_)
            frame_callback_(paint, step);
    }
    // A paint on the session thread is one update of a burst, unless the graphics pipeline painted it
    // (it paints at the end of a frame); on a channel thread it ends a frame.
    void paint_ended(const PaintSource& paint, bool ends_frame) {
        const bool in_burst = !ends_frame && std::this_thread::get_id() == batch_thread_;
        if (in_burst && !burst_open) {
            burst_open = true;
            burst_start = std::chrono::steady_clock::now();
        }
        call_frame_callback(paint, in_burst ? PaintStep::Paint : PaintStep::FrameEnd);
    }

    // The session thread's own: paints received since its last hand-over, and when.
    bool burst_open = false;
    std::chrono::steady_clock::time_point burst_start;
    std::chrono::steady_clock::time_point last_hand_over;

    void set_rejection(std::string text) {
        std::lock_guard lock(rejection_mutex);
        rejection = std::move(text);
    }
    std::string take_rejection() {
        std::lock_guard lock(rejection_mutex);
        return std::exchange(rejection, {});
    }

    // Keeps what a channel of this session refers to until the session's FreeRDP instance is gone, after
    // which no channel callback can run any more.
    void keep_until_released(std::shared_ptr<void> object) {
        std::lock_guard lock(keep_mutex_);
        kept_.push_back(std::move(object));
    }

  private:
    std::mutex frame_mutex_;
    std::function<void(const PaintSource&, PaintStep)> frame_callback_;
    std::thread::id batch_thread_;
    std::mutex keep_mutex_;
    std::vector<std::shared_ptr<void>> kept_;
};

} // namespace rdp
