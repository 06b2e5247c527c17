#include "rdp/frames.h"

#include <cstring>
#include <exception>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "log.h"
#include "rdp/input_events.h"
#include "rdp/session_context.h"

namespace rdp {

// Desktops above this size are not copied for the window: RDP's own monitor limit.
constexpr uint32_t kMaxFrameSide = 8192;

void swizzle_bgra_to_rgba(const uint8_t* src, uint8_t* dst, size_t pixels) {
    size_t i = 0;
#if defined(__SSE2__)
    // Written with intrinsics: GCC at -O2 leaves the scalar form of this loop unvectorised.
    const __m128i green = _mm_set1_epi32(0x0000FF00);
    const __m128i low = _mm_set1_epi32(0x000000FF);
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (; i + 4 <= pixels; i += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * 4));
        __m128i out = _mm_and_si128(p, green);
        out = _mm_or_si128(out, _mm_slli_epi32(_mm_and_si128(p, low), 16));
        out = _mm_or_si128(out, _mm_and_si128(_mm_srli_epi32(p, 16), low));
        out = _mm_or_si128(out, alpha);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * 4), out);
    }
#endif
    for (; i < pixels; ++i) {
        dst[i * 4 + 0] = src[i * 4 + 2];
        dst[i * 4 + 1] = src[i * 4 + 1];
        dst[i * 4 + 2] = src[i * 4 + 0];
        dst[i * 4 + 3] = 255;
    }
}

namespace {

void fill_black(uint8_t* dst, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i) {
        dst[i * 4 + 0] = 0;
        dst[i * 4 + 1] = 0;
        dst[i * 4 + 2] = 0;
        dst[i * 4 + 3] = 255;
    }
}

// Copies the rectangle (x, y, w, h) from the paint into `frame`; source rows the paint does not hold
// stay black.
void copy_rect(const PaintSource& paint, Frame& frame, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    const size_t row = size_t(frame.width) * 4;
    for (uint32_t r = y; r < y + h; ++r) {
        uint8_t* dst = frame.pixels.data() + size_t(r) * row + size_t(x) * 4;
        const size_t offset = size_t(r) * paint.stride + size_t(x) * 4;
        if (paint.bytes && offset + size_t(w) * 4 <= paint.length)
            swizzle_bgra_to_rgba(paint.bytes + offset, dst, w);
        else
            fill_black(dst, w);
    }
}

} // namespace

FrameDelivery::FrameDelivery(std::shared_ptr<FrameSlot> slot, WeakWindow window,
                             std::shared_ptr<LastFrames> last_frames, uint32_t tab_id)
    : slot_(std::move(slot)), window_(std::move(window)), last_frames_(std::move(last_frames)), tab_id_(tab_id) {}

void FrameDelivery::deliver_frame(const PaintSource& paint) {
    std::lock_guard paint_lock(paint_mutex_);
    if (ACTIVE_TAB_ID.load() != static_cast<int32_t>(tab_id_) || paint.width == 0 || paint.height == 0 ||
        paint.width > kMaxFrameSide || paint.height > kMaxFrameSide) {
        missed_paint_ = true;
        return;
    }
    const bool whole = missed_paint_ || paint.rect_count == 0;
    missed_paint_ = false;
    // Every kept buffer learns what changed since its content was written.
    for (auto& kept : pool_) {
        if (whole || kept.frame->width != paint.width || kept.frame->height != paint.height ||
            kept.dirty.size() + paint.rect_count > kMaxDirtyRects) {
            kept.all_dirty = true;
            kept.dirty.clear();
        } else if (!kept.all_dirty) {
            kept.dirty.insert(kept.dirty.end(), paint.rects, paint.rects + paint.rect_count);
        }
    }
    {
        // An untaken frame of the same size only needs what this paint changed.
        std::lock_guard lock(slot_->mutex);
        auto& pending = slot_->pending_frame;
        if (!whole && pending && pending->width == paint.width && pending->height == paint.height) {
            for (size_t i = 0; i < paint.rect_count; ++i)
                copy_rect(paint, *pending, paint.rects[i].x, paint.rects[i].y, paint.rects[i].w, paint.rects[i].h);
            for (auto& kept : pool_)
                if (kept.frame == pending) {
                    kept.dirty.clear();
                    kept.all_dirty = false;
                }
            return; // the update already posted takes it
        }
    }
    auto frame = take_buffer(paint);
    {
        std::lock_guard lock(slot_->mutex);
        slot_->pending_frame = std::move(frame);
    }
    if (!slot_->frame_posted.exchange(true)) {
        post_to_ui([slot = slot_, window = window_, last = last_frames_, tab = tab_id_] {
            present_frame(slot, window, last, tab);
        });
    }
}

std::shared_ptr<Frame> FrameDelivery::take_buffer(const PaintSource& paint) {
    KeptFrame* kept = nullptr;
    for (auto& candidate : pool_)
        if (candidate.frame.use_count() == 1) { // only the pool holds it: nobody can take another reference
            kept = &candidate;
            break;
        }
    std::shared_ptr<Frame> frame;
    bool all_dirty = true;
    if (kept) {
        frame = kept->frame;
        all_dirty = kept->all_dirty || frame->width != paint.width || frame->height != paint.height;
    } else {
        frame = std::make_shared<Frame>();
        if (pool_.size() < kPoolSize)
            kept = &pool_.emplace_back(KeptFrame{frame, {}, true});
    }
    if (all_dirty) {
        frame->width = paint.width;
        frame->height = paint.height;
        frame->pixels.resize(size_t(paint.width) * paint.height * 4); // the copy below writes every byte
        const size_t row = size_t(paint.width) * 4;
        if (paint.bytes && paint.stride == row && paint.length >= row * paint.height)
            swizzle_bgra_to_rgba(paint.bytes, frame->pixels.data(), size_t(paint.width) * paint.height);
        else
            copy_rect(paint, *frame, 0, 0, paint.width, paint.height);
    } else {
        // The buffer is as the GDI was when it was last written, but for the rectangles painted since.
        for (const auto& r : kept->dirty)
            copy_rect(paint, *frame, r.x, r.y, r.w, r.h);
    }
    if (kept) {
        kept->dirty.clear();
        kept->all_dirty = false;
    }
    return frame;
}

void present_frame(const std::shared_ptr<FrameSlot>& slot, const WeakWindow& window,
                   const std::shared_ptr<LastFrames>& last_frames, uint32_t tab_id) {
    slot->frame_posted.store(false); // first: a frame delivered from now on posts the next update
    std::shared_ptr<Frame> taken;
    {
        std::lock_guard lock(slot->mutex);
        taken = std::move(slot->pending_frame);
    }
    if (!taken)
        return;
    FramePtr frame = std::move(taken);
    {
        std::lock_guard lock(last_frames->mutex);
        last_frames->frames[tab_id] = frame;
    }
    if (auto w = window.upgrade()) {
        if (w->active_tab() == static_cast<int>(tab_id)) {
            w->set_active_frame(frame);
            w->set_connecting(false);
        }
    }
}

BOOL post_connect(freerdp* instance) noexcept {
    try {
        // BGRA32 is the GDI's native order: decoding into it is what keeps up with the server.
        if (!gdi_init(instance, ffi_get_bgra32_format()))
            return FALSE;
        rdpContext* context = ffi_get_context(instance);
        if (rdpGdi* gdi = ffi_get_gdi(context)) {
            const uint32_t width = ffi_get_gdi_width(gdi), height = ffi_get_gdi_height(gdi);
            if (width == 0 || height == 0 || width > kMaxFrameSide || height > kMaxFrameSide) {
                LOG_ERROR(targets::rdp_ffi, "The server's desktop of {}x{} cannot be shown", width, height);
                return FALSE;
            }
        }
        ffi_set_endpaint_cb(context, end_paint);
        ffi_register_desktop_resize(context);
        return TRUE;
    } catch (const std::exception& e) {
        LOG_ERROR(targets::rdp_ffi, "Panic in post_connect callback: {}", e.what());
    } catch (...) {
        LOG_ERROR(targets::rdp_ffi, "Panic in post_connect callback: {}", "unknown failure");
    }
    return FALSE;
}

BOOL end_paint(rdpContext* context) noexcept {
    try {
        rdpGdi* gdi = ffi_get_gdi(context);
        if (!gdi)
            return TRUE;
        const uint32_t width = ffi_get_gdi_width(gdi);
        const uint32_t height = ffi_get_gdi_height(gdi);
        auto* session = static_cast<SessionContext*>(ffi_context_get_user(context));
        // Each session keeps its own: the pointer of its tab maps onto its desktop, whatever others paint.
        if (session && session->input) {
            const auto old = session->input->set_desktop_size({width, height});
            if (old.width != width || old.height != height)
                LOG_INFO(targets::rdp_ffi, "Server desktop size now {}x{} (was {}x{})", width, height, old.width,
                         old.height);
        }
        const uint32_t stride = ffi_get_gdi_stride(gdi);
        const uint8_t* buffer = ffi_get_gdi_primary_buffer(gdi);
        if (!buffer)
            return TRUE;
        // Most paints change nothing: only a paint with an invalid region is worth a copy.
        ffi_rect rects[64];
        const size_t count = ffi_get_gdi_invalid_rects(gdi, rects, 64);
        if (count == 0)
            return TRUE;
        if (!session)
            return TRUE;
        PaintSource paint;
        paint.width = width;
        paint.height = height;
        paint.stride = stride;
        paint.bytes = buffer;
        paint.length = size_t(stride) * height;
        paint.rects = rects;
        paint.rect_count = count;
        session->call_frame_callback(paint);
        return TRUE;
    } catch (const std::exception& e) {
        LOG_ERROR(targets::rdp_ffi, "Panic in end_paint callback: {}", e.what());
    } catch (...) {
        LOG_ERROR(targets::rdp_ffi, "Panic in end_paint callback: {}", "unknown failure");
    }
    return FALSE;
}

} // namespace rdp
