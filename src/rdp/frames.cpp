#include "rdp/frames.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include "frame_pixels.h"
#include "log.h"
#include "rdp/display.h"
#include "rdp/engine_state.h"
#include "rdp/session_context.h"

namespace rdp {

// Desktops above this size are not copied for the window: RDP's own monitor limit.
constexpr uint32_t kMaxFrameSide = 8192;

void swizzle_bgra_to_rgba(const uint8_t* src, uint8_t* dst, size_t pixels) {
    frame_pixels::swap_red_blue_opaque(src, dst, pixels);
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

// Copies the rectangle `r` from the GDI into `frame`; source rows the GDI does not hold stay black.
void copy_rect(const PaintSource& paint, Frame& frame, const FrameRect& r) {
    const size_t row = size_t(frame.width) * 4;
    for (uint32_t y = r.y; y < r.y + r.h; ++y) {
        uint8_t* dst = frame.pixels.data() + size_t(y) * row + size_t(r.x) * 4;
        const size_t offset = size_t(y) * paint.stride + size_t(r.x) * 4;
        if (paint.bytes && offset + size_t(r.w) * 4 <= paint.length)
            swizzle_bgra_to_rgba(paint.bytes + offset, dst, r.w);
        else
            fill_black(dst, r.w);
    }
}

// The part of `r` where the GDI differs from `shown` (of the GDI's size): the rows from the first to the
// last that differ and, on those, the columns from the leftmost difference to the rightmost. Empty when
// nothing differs. Rows the GDI does not hold count as changed.
FrameRect changed_part(const PaintSource& gdi, const Frame& shown, const FrameRect& r) {
    uint32_t top = r.y + r.h, bottom = r.y, left = r.x + r.w, right = r.x;
    for (uint32_t y = r.y; y < r.y + r.h; ++y) {
        const size_t offset = size_t(y) * gdi.stride + size_t(r.x) * 4;
        size_t first = 0, last = r.w;
        if (gdi.bytes && offset + size_t(r.w) * 4 <= gdi.length) {
            const uint8_t* painted = gdi.bytes + offset;
            const uint8_t* before = shown.pixels.data() + (size_t(y) * shown.width + r.x) * 4;
            first = frame_pixels::first_difference(painted, before, r.w);
            if (first == r.w)
                continue;
            last =
                first + frame_pixels::last_difference(painted + first * 4, before + first * 4, r.w - first);
        }
        top = std::min(top, y);
        bottom = y + 1;
        left = std::min(left, r.x + uint32_t(first));
        right = std::max(right, r.x + uint32_t(last));
    }
    if (top >= bottom)
        return {};
    return {left, top, right - left, bottom - top};
}

// Frame numbers are unique in the process, so a view can tell any two frames apart.
std::atomic<uint64_t> NEXT_FRAME_SERIAL{1};

bool valid_size(uint32_t w, uint32_t h) { return w > 0 && h > 0 && w <= kMaxFrameSide && h <= kMaxFrameSide; }

} // namespace

FrameDelivery::FrameDelivery(std::shared_ptr<FrameSlot> slot, std::shared_ptr<SessionSink> sink,
                             std::shared_ptr<EngineState> engine, uint32_t tab_id)
    : slot_(std::move(slot)), sink_(std::move(sink)), engine_(std::move(engine)), tab_id_(tab_id) {}

bool FrameDelivery::is_active() const {
    return engine_->ACTIVE_TAB_ID.load() == static_cast<int32_t>(tab_id_);
}

void FrameDelivery::note_paint(const PaintSource& paint) {
    std::lock_guard paint_lock(paint_mutex_);
    note_locked(paint);
}

void FrameDelivery::hand_over(const PaintSource& gdi) {
    std::lock_guard paint_lock(paint_mutex_);
    hand_over_locked(gdi);
}

void FrameDelivery::deliver_frame(const PaintSource& paint) {
    std::lock_guard paint_lock(paint_mutex_);
    note_locked(paint);
    hand_over_locked(paint);
}

void FrameDelivery::step(const PaintSource& paint, PaintStep step) {
    switch (step) {
    case PaintStep::Paint:
        note_paint(paint);
        break;
    case PaintStep::FrameEnd:
        deliver_frame(paint);
        break;
    case PaintStep::BatchEnd:
        hand_over(paint);
        break;
    }
}

void FrameDelivery::note_locked(const PaintSource& paint) {
    if (!is_active() || !valid_size(paint.width, paint.height)) {
        missed_paint_ = true;
        release_buffers();
        return;
    }
    if (paint.width != width_ || paint.height != height_ || paint.rect_count == 0) {
        changes_all_ = true;
        changes_.clear();
    }
    width_ = paint.width;
    height_ = paint.height;
    if (!changes_all_)
        for (size_t i = 0; i < paint.rect_count; ++i)
            frame_rects::add(changes_, {paint.rects[i].x, paint.rects[i].y, paint.rects[i].w, paint.rects[i].h});
    has_changes_ = true;
}

void FrameDelivery::hand_over_locked(const PaintSource& gdi) {
    if (!is_active() || !valid_size(gdi.width, gdi.height)) {
        missed_paint_ = missed_paint_ || has_changes_;
        if (!is_active())
            release_buffers();
        return;
    }
    if (missed_paint_ || gdi.width != width_ || gdi.height != height_) {
        // Back from another tab, or the desktop changed size: the view gets the whole picture, at once.
        missed_paint_ = false;
        changes_all_ = true;
        changes_.clear();
        has_changes_ = true;
        width_ = gdi.width;
        height_ = gdi.height;
    }
    if (!has_changes_)
        return;
    const bool all = changes_all_;
    has_changes_ = false;
    changes_all_ = false;
    if (!all && handed_ && handed_->width == gdi.width && handed_->height == gdi.height) {
        // Servers repaint what did not change (FreeRDP's shadow server sends its whole screen 30 times a
        // second): only what differs from the frame handed over last is news, and a paint with none is no
        // frame at all, for the view to draw nothing.
        size_t kept = 0;
        for (const auto& r : changes_)
            if (const FrameRect part = changed_part(gdi, *handed_, r); part.w && part.h)
                changes_[kept++] = part;
        changes_.resize(kept);
        if (changes_.empty())
            return;
    }
    // Every kept buffer learns what changed since its content was written.
    for (auto& kept : pool_) {
        if (all || kept.frame->width != gdi.width || kept.frame->height != gdi.height) {
            kept.all_dirty = true;
            kept.dirty.clear();
        } else if (!kept.all_dirty) {
            frame_rects::add_all(kept.dirty, changes_);
        }
    }
    {
        // An untaken frame of the same size only needs what changed: the update already posted takes it.
        std::lock_guard lock(slot_->mutex);
        const auto& pending = slot_->pending_frame;
        if (!all && pending && pending->width == gdi.width && pending->height == gdi.height) {
            for (const auto& r : changes_)
                copy_rect(gdi, *pending, r);
            if (pending->base != 0)
                frame_rects::add_all(pending->changed, changes_);
            for (auto& kept : pool_)
                if (kept.frame == pending) {
                    kept.dirty.clear();
                    kept.all_dirty = false;
                }
            changes_.clear();
            return;
        }
    }
    auto frame = take_buffer(gdi);
    frame->serial = NEXT_FRAME_SERIAL.fetch_add(1);
    if (all || handed_serial_ == 0) {
        frame->base = 0;
        frame->changed.assign(1, FrameRect{0, 0, gdi.width, gdi.height});
    } else {
        // The slot was empty: the window took the frame handed over before this one.
        frame->base = handed_serial_;
        frame->changed = changes_;
    }
    handed_serial_ = frame->serial;
    handed_ = frame;
    changes_.clear();
    {
        std::lock_guard lock(slot_->mutex);
        slot_->pending_frame = std::move(frame);
    }
    if (!slot_->frame_posted.exchange(true))
        sink_->frame_ready(tab_id_, slot_);
}

void FrameDelivery::release_buffers() {
    // A tab that is not shown hands nothing over; the window keeps the tab's last frame to show it again,
    // and coming back brings a whole frame anyway.
    pool_.clear();
    handed_.reset();
}

std::shared_ptr<Frame> FrameDelivery::take_buffer(const PaintSource& gdi) {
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
        all_dirty = kept->all_dirty || frame->width != gdi.width || frame->height != gdi.height;
    } else {
        frame = std::make_shared<Frame>();
        if (pool_.size() < kPoolSize)
            kept = &pool_.emplace_back(KeptFrame{frame, {}, true});
    }
    if (all_dirty) {
        frame->width = gdi.width;
        frame->height = gdi.height;
        frame->pixels.resize(size_t(gdi.width) * gdi.height * 4); // the copy below writes every byte
        const size_t row = size_t(gdi.width) * 4;
        if (gdi.bytes && gdi.stride == row && gdi.length >= row * gdi.height)
            swizzle_bgra_to_rgba(gdi.bytes, frame->pixels.data(), size_t(gdi.width) * gdi.height);
        else
            copy_rect(gdi, *frame, {0, 0, gdi.width, gdi.height});
    } else {
        // The buffer is as the GDI was when it was last written, but for the rectangles painted since.
        for (const auto& r : kept->dirty)
            copy_rect(gdi, *frame, r);
    }
    if (kept) {
        kept->dirty.clear();
        kept->all_dirty = false;
    }
    return frame;
}

namespace {

static_assert(FFI_CODEC_COUNT <= 32, "a session keeps the codecs it saw in 32 bits");

const char* codec_name(int codec) {
    switch (codec) {
    case FFI_CODEC_BITMAP_UPDATES:
        return "bitmap updates";
    case FFI_CODEC_SURFACE_UNCOMPRESSED:
        return "uncompressed surface bits";
    case FFI_CODEC_SURFACE_NSCODEC:
        return "NSCodec surface bits";
    case FFI_CODEC_SURFACE_REMOTEFX:
        return "RemoteFX surface bits";
    case FFI_CODEC_GFX_UNCOMPRESSED:
        return "graphics pipeline, uncompressed";
    case FFI_CODEC_GFX_PLANAR:
        return "graphics pipeline, planar";
    case FFI_CODEC_GFX_CLEARCODEC:
        return "graphics pipeline, ClearCodec";
    case FFI_CODEC_GFX_REMOTEFX:
        return "graphics pipeline, RemoteFX";
    case FFI_CODEC_GFX_PROGRESSIVE:
        return "graphics pipeline, RemoteFX progressive";
    case FFI_CODEC_GFX_AVC420:
        return "graphics pipeline, AVC420";
    case FFI_CODEC_GFX_AVC444:
        return "graphics pipeline, AVC444";
    case FFI_CODEC_GFX_AVC444V2:
        return "graphics pipeline, AVC444v2";
    case FFI_CODEC_GFX_ALPHA:
        return "graphics pipeline, alpha";
    default:
        return "another codec";
    }
}

// What the server draws with (an FFI_CODEC_*), said in the log the first time the session sees it.
void codec_used(rdpContext* context, int codec) noexcept {
    try {
        auto* session = static_cast<SessionContext*>(ffi_context_get_user(context));
        if (!session || codec < 0 || codec >= FFI_CODEC_COUNT)
            return;
        // Said once per codec: a server may switch between codecs from one update to the next.
        const uint32_t bit = 1u << codec;
        if (session->codecs_seen.fetch_or(bit) & bit)
            return;
        LOG_INFO(targets::rdp_ffi, "Tab {}: the server draws with {}", session->tab_id, codec_name(codec));
    } catch (...) {
    }
}

} // namespace

int post_connect(freerdp* instance) noexcept {
    try {
        // BGRA32 is the GDI's native order: decoding into it is what keeps up with the server.
        if (!ffi_gdi_init(instance, ffi_get_bgra32_format()))
            return false;
        rdpContext* context = ffi_get_context(instance);
        if (rdpGdi* gdi = ffi_get_gdi(context)) {
            const uint32_t width = ffi_get_gdi_width(gdi), height = ffi_get_gdi_height(gdi);
            if (width == 0 || height == 0 || width > kMaxFrameSide || height > kMaxFrameSide) {
                LOG_ERROR(targets::rdp_ffi, "The server's desktop of {}x{} cannot be shown", width, height);
                return false;
            }
        }
        ffi_free_unused_h264_decoders(context, nullptr);
        ffi_set_endpaint_cb(context, end_paint);
        ffi_set_codec_cb(context, codec_used);
        ffi_set_frame_marker_cb(context, frame_marker);
        ffi_register_desktop_resize(context);
        return true;
    } catch (const std::exception& e) {
        LOG_ERROR(targets::rdp_ffi, "Panic in post_connect callback: {}", e.what());
    } catch (...) {
        LOG_ERROR(targets::rdp_ffi, "Panic in post_connect callback: {}", "unknown failure");
    }
    return false;
}

namespace {
// Each session keeps its own desktop size: the pointer of its tab maps onto its desktop, whatever others
// paint. Every way a picture leaves the GDI passes here, so the size is that of the picture shown.
void track_desktop_size(SessionContext& session, uint32_t width, uint32_t height) {
    if (!session.input)
        return;
    const auto old = session.input->set_desktop_size({width, height});
    if (old.width != width || old.height != height) {
        LOG_INFO(targets::rdp_ffi, "Server desktop size now {}x{} (was {}x{})", width, height, old.width,
                 old.height);
        server_desktop_resized(session, width, height);
    }
}
} // namespace

int end_paint(rdpContext* context) noexcept {
    try {
        rdpGdi* gdi = ffi_get_gdi(context);
        if (!gdi)
            return true;
        const uint32_t width = ffi_get_gdi_width(gdi);
        const uint32_t height = ffi_get_gdi_height(gdi);
        auto* session = static_cast<SessionContext*>(ffi_context_get_user(context));
        if (session)
            track_desktop_size(*session, width, height);
        const uint32_t stride = ffi_get_gdi_stride(gdi);
        const uint8_t* buffer = ffi_get_gdi_primary_buffer(gdi);
        if (!buffer)
            return true;
        // Most paints change nothing: only a paint with an invalid region is worth remembering.
        ffi_rect rects[64];
        const size_t count = ffi_get_gdi_invalid_rects(gdi, rects, 64);
        if (count == 0)
            return true;
        if (!session)
            return true;
        PaintSource paint;
        paint.width = width;
        paint.height = height;
        paint.stride = stride;
        paint.bytes = buffer;
        paint.length = size_t(stride) * height;
        paint.rects = rects;
        paint.rect_count = count;
        session->paint_ended(paint, ffi_gdi_graphics_pipeline_active(gdi) != 0);
        return true;
    } catch (const std::exception& e) {
        LOG_ERROR(targets::rdp_ffi, "Panic in end_paint callback: {}", e.what());
    } catch (...) {
        LOG_ERROR(targets::rdp_ffi, "Panic in end_paint callback: {}", "unknown failure");
    }
    return false;
}

namespace {
// The GDI as it stands, for a hand-over between paints. The caller holds the update lock.
bool gdi_source(rdpContext* context, PaintSource& out) {
    rdpGdi* gdi = ffi_get_gdi(context);
    if (!gdi)
        return false;
    out.width = ffi_get_gdi_width(gdi);
    out.height = ffi_get_gdi_height(gdi);
    out.stride = ffi_get_gdi_stride(gdi);
    out.bytes = ffi_get_gdi_primary_buffer(gdi);
    out.length = size_t(out.stride) * out.height;
    return out.bytes != nullptr;
}

// Hands over what the GDI shows now, with no paint running on another thread meanwhile.
void hand_over_gdi(rdpContext* context, SessionContext& session) {
    ffi_update_lock(context);
    PaintSource gdi;
    if (gdi_source(context, gdi)) {
        track_desktop_size(session, gdi.width, gdi.height);
        session.call_frame_callback(gdi, PaintStep::BatchEnd);
    }
    ffi_update_unlock(context);
}
} // namespace

void frame_marker(rdpContext* context, int begin) noexcept {
    try {
        auto* session = static_cast<SessionContext*>(ffi_context_get_user(context));
        if (!session)
            return;
        session->in_marked_frame.store(begin != 0);
        if (!begin)
            hand_over_gdi(context, *session);
    } catch (const std::exception& e) {
        LOG_ERROR(targets::rdp_ffi, "Panic in frame marker callback: {}", e.what());
    } catch (...) {
        LOG_ERROR(targets::rdp_ffi, "Panic in frame marker callback: {}", "unknown failure");
    }
}

namespace {
// A server's burst of updates is over once no data came for this long. A server sends the updates of one
// frame back to back; each millisecond more here is a millisecond more before a typed key shows.
constexpr auto kQuietWait = std::chrono::milliseconds(1);
// Paints with no pause in between are still shown this often.
constexpr auto kLongestBurst = std::chrono::milliseconds(40);
// No more hand-overs than a 60 Hz screen shows.
constexpr auto kShortestInterval = std::chrono::microseconds(16667);
} // namespace

uint32_t session_wait_ms(rdpContext* context, uint32_t idle_ms) noexcept {
    auto* session = static_cast<SessionContext*>(ffi_context_get_user(context));
    if (session && session->burst_open)
        return std::min<uint32_t>(idle_ms, uint32_t(kQuietWait.count()));
    return idle_ms;
}

void end_batch(rdpContext* context, bool quiet) noexcept {
    try {
        auto* session = static_cast<SessionContext*>(ffi_context_get_user(context));
        // Inside a marked frame the batch ended half way through it: its end marker hands it over.
        if (!session || session->in_marked_frame.load())
            return;
        if (session->burst_open) {
            const auto now = std::chrono::steady_clock::now();
            if (!quiet && now - session->burst_start < kLongestBurst)
                return; // the server is still sending this frame
            if (now - session->last_hand_over < kShortestInterval)
                return; // the next turn, at most a quiet wait away, hands it over
            session->burst_open = false;
            session->last_hand_over = now;
        }
        // Also without paints of its own: frames painted on another thread while this tab was not
        // shown come now that it is.
        hand_over_gdi(context, *session);
    } catch (const std::exception& e) {
        LOG_ERROR(targets::rdp_ffi, "Panic in end of batch: {}", e.what());
    } catch (...) {
        LOG_ERROR(targets::rdp_ffi, "Panic in end of batch: {}", "unknown failure");
    }
}

} // namespace rdp
