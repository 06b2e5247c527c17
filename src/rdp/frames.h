// Frame delivery: from FreeRDP's software GDI to the session's sink, one pending frame per session and at
// most one update on its way at a time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "adapter.h"
#include "frame_rects.h"
#include "rdp/frame_slot.h"
#include "rdp/session_sink.h"

namespace rdp {

struct EngineState;

// What one paint left in the GDI: a BGRA32 buffer and the rectangles the paint changed.
// `rects` empty with `full` set means "take the whole buffer".
struct PaintSource {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t stride = 0;        // bytes per source row
    const uint8_t* bytes = nullptr;
    size_t length = 0;          // bytes readable at `bytes`
    const ffi_rect* rects = nullptr;
    size_t rect_count = 0;
};

// Copies `pixels` BGRA pixels to RGBA with alpha 255.
void swizzle_bgra_to_rgba(const uint8_t* src, uint8_t* dst, size_t pixels);

// How a paint reaches the session's frame callback.
enum class PaintStep {
    Paint,    // a paint inside a batch of updates: remembered, handed over when the batch or frame ends
    FrameEnd, // a paint that ends a frame by itself (the graphics pipeline's end of frame)
    BatchEnd, // the server's frame is complete (frame marker or end of a batch): `paint` is the GDI alone
};

// The session's frame callback, bound to its slot, sink, engine state and tab. The sink hears of a frame
// only when the server finished one, and every frame says which rectangles changed since the frame
// handed over before it, so that the view copies only those.
class FrameDelivery {
  public:
    FrameDelivery(std::shared_ptr<FrameSlot> slot, std::shared_ptr<SessionSink> sink,
                  std::shared_ptr<EngineState> engine, uint32_t tab_id);
    // All run on a painting thread.
    void note_paint(const PaintSource& paint);
    void hand_over(const PaintSource& gdi);
    void deliver_frame(const PaintSource& paint); // note_paint and hand_over in one
    void step(const PaintSource& paint, PaintStep step);
    const std::shared_ptr<FrameSlot>& slot() const { return slot_; }

  private:
    // A buffer that a later frame may reuse once nobody else holds it, with the rectangles painted since
    // its content was written: reusing it costs a copy of those, not of the whole desktop (and a fresh
    // 8 MB buffer costs a page fault per 4 KB on top).
    struct KeptFrame {
        std::shared_ptr<Frame> frame;
        std::vector<FrameRect> dirty;
        bool all_dirty = true;
    };
    static constexpr size_t kPoolSize = 4;

    void note_locked(const PaintSource& paint);
    void hand_over_locked(const PaintSource& gdi);
    // Only the engine's active tab delivers.
    bool is_active() const;
    // The next frame, brought up to the GDI's state.
    std::shared_ptr<Frame> take_buffer(const PaintSource& gdi);
    // While the tab is not the engine's active one its buffers are of no use.
    void release_buffers();

    std::vector<KeptFrame> pool_;
    std::shared_ptr<FrameSlot> slot_;
    std::shared_ptr<SessionSink> sink_;
    std::shared_ptr<EngineState> engine_;
    uint32_t tab_id_;
    std::mutex paint_mutex_; // painters of one session (session thread, graphics channel) take turns
    // What the GDI changed since the last hand-over.
    std::vector<FrameRect> changes_;
    bool changes_all_ = true;
    bool has_changes_ = false;
    bool missed_paint_ = false; // painted while another tab was active: the next frame is whole
    uint32_t width_ = 0, height_ = 0;
    uint64_t handed_serial_ = 0;
    // The frame handed over last, as the view will show it: what a paint is compared with.
    std::shared_ptr<const Frame> handed_;
};

// FreeRDP hooks: they answer 1 (go on) or 0 (fail the connection).
int post_connect(freerdp* instance) noexcept;
int end_paint(rdpContext* context) noexcept;
// A surface frame marker: the end of a marked frame hands it over.
void frame_marker(rdpContext* context, int begin) noexcept;
// Without frame markers a server's frame is the burst of updates it sends at once: the session thread
// hands it over when the line goes quiet after paints (`quiet`: its wait passed without events), or
// after a while of uninterrupted paints, and never more often than a screen refreshes.
void end_batch(rdpContext* context, bool quiet) noexcept;
// How long the session thread waits for events: briefly while a burst of paints is coming in.
uint32_t session_wait_ms(rdpContext* context, uint32_t idle_ms) noexcept;

} // namespace rdp
