// The graphics pipeline channel (rdpgfx): a server that uses it draws through it, so its channel's
// connection hands it the session's GDI.
#include <array>

#include "log.h"
#include "rdp/channels.h"
#include "rdp/h264_stream.h"
#include "rdp/session_context.h"

namespace rdp {
namespace {

uint32_t tab_of(const SessionContext* session) {
    return session ? session->tab_id : 0;
}

// Runs on the graphics channel's thread before FreeRDP decodes an H.264 surface command: 1 decodes it.
int h264_filter(rdpContext* context, uint32_t surface, const ffi_h264_picture* pictures,
                size_t count) noexcept {
    try {
        auto* session = static_cast<SessionContext*>(ffi_context_get_user(context));
        if (!session || !pictures || count > 2)
            return 1;
        std::array<H264StreamGuard::Picture, 2> list;
        for (size_t i = 0; i < count; ++i)
            list[i] = {pictures[i].data, pictures[i].size};
        const auto verdict = session->h264_guard.admit(surface, std::span(list.data(), count));
        if (verdict == H264StreamGuard::Verdict::LostAtWrap)
            LOG_INFO(targets::rdp_ffi,
                     "rdpgfx: surface {} lost H.264 pictures across the frame number's wrap (tab {}); its "
                     "pictures wait until the stream is past the gap",
                     surface, tab_of(session));
        else if (verdict == H264StreamGuard::Verdict::Resumed)
            LOG_DEBUG(targets::rdp_ffi, "rdpgfx: surface {} is past the gap (tab {})", surface,
                      tab_of(session));
        return decodes(verdict) ? 1 : 0;
    } catch (...) {
        return 1;
    }
}

// Without this a server that uses the graphics pipeline sends pictures nobody draws.
void graphics_connected(rdpContext* context, SessionContext* session, void* rdpgfx) noexcept {
    try {
        if (!rdpgfx || !ffi_get_gdi(context))
            return;
        if (ffi_gfx_pipeline_init(context, rdpgfx)) {
            ffi_gfx_watch_surface_commands(context, rdpgfx, h264_filter);
            ffi_free_unused_h264_decoders(context, rdpgfx);
            LOG_INFO(targets::rdp_ffi, "rdpgfx: graphics pipeline set up (tab {})", tab_of(session));
        } else
            LOG_ERROR(targets::rdp_ffi, "rdpgfx: graphics pipeline could not be set up (tab {})",
                      tab_of(session));
    } catch (...) {
    }
}

void graphics_disconnected(rdpContext* context, SessionContext* session, void* rdpgfx) noexcept {
    try {
        if (!rdpgfx || !ffi_get_gdi(context))
            return;
        ffi_gfx_pipeline_uninit(context, rdpgfx);
        LOG_INFO(targets::rdp_ffi, "rdpgfx: graphics pipeline closed (tab {})", tab_of(session));
    } catch (...) {
    }
}

} // namespace

// Every session offers the pipeline (pre_connect): its channel must exist to draw what the server sends.
constinit const Channel kGraphicsChannel{"graphics pipeline",
                                         {"Microsoft::Windows::RDS::Graphics", nullptr},
                                         &ChannelSettings::graphics_pipeline,
                                         {nullptr, 0, nullptr, 0, nullptr, "rdpgfx"},
                                         graphics_connected,
                                         graphics_disconnected,
                                         nullptr};

} // namespace rdp
