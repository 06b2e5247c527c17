// The graphics pipeline channel (rdpgfx): a server that uses it draws through it, so its channel's
// connection hands it the session's GDI.
#include "log.h"
#include "rdp/channels.h"
#include "rdp/session_context.h"

namespace rdp {
namespace {

uint32_t tab_of(const SessionContext* session) {
    return session ? session->tab_id : 0;
}

// Without this a server that uses the graphics pipeline sends pictures nobody draws.
void graphics_connected(rdpContext* context, SessionContext* session, void* rdpgfx) noexcept {
    try {
        if (!rdpgfx || !ffi_get_gdi(context))
            return;
        if (ffi_gfx_pipeline_init(context, rdpgfx))
            LOG_INFO(targets::rdp_ffi, "rdpgfx: graphics pipeline set up (tab {})", tab_of(session));
        else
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
