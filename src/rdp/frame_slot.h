// One session's hand-over point for frames: the newest frame the window has not taken yet, and whether an
// update that will take it is already on its way.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "frame.h"

namespace rdp {

struct FrameSlot {
    std::mutex mutex;
    std::shared_ptr<Frame> pending_frame; // the newest frame not yet taken by the UI thread
    std::atomic<bool> frame_posted{false};

    // The update takes the pending frame (none when there is none). The posted flag is cleared first: a
    // frame delivered from then on asks for the next update.
    std::shared_ptr<Frame> take() {
        frame_posted.store(false);
        std::lock_guard lock(mutex);
        return std::move(pending_frame);
    }
};

} // namespace rdp
