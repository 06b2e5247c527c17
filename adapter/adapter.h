/* The FreeRDP adapter layer: the only code that reads or writes FreeRDP's structure fields.
 * Plain C functions (prefix ffi_) with a flat interface; the engine calls these instead. */
#ifndef NORVAK_ADAPTER_H
#define NORVAK_ADAPTER_H

#include <stddef.h>
#include <stdint.h>

#include <freerdp/client/cliprdr.h>
#include <freerdp/client/disp.h>
#include <freerdp/freerdp.h>
#include <freerdp/gdi/gdi.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Callbacks kept in process-wide slots. The certificate callback also gets the session's context,
 * so that what it decides (a rejection text) stays with that session. */
typedef uint32_t (*ffi_cert_verify_fn)(rdpContext* context, const char* host, uint16_t port, const char* subject,
                                       const char* issuer, const char* fingerprint);
typedef BOOL (*ffi_access_token_fn)(freerdp* instance, AccessTokenType token_type, char** token, size_t count,
                                    const char* scope, const char* req_cnf);
typedef void (*ffi_cliprdr_connected_fn)(rdpContext* context, CliprdrClientContext* cliprdr);
typedef void (*ffi_disp_connected_fn)(rdpContext* context, DispClientContext* disp);
/* The graphics pipeline was set up (1) or torn down (0) for the context; ok 0 when the GDI refused it. */
typedef void (*ffi_gfx_changed_fn)(rdpContext* context, int connected, int ok);

typedef BOOL (*ffi_instance_hook)(freerdp* instance);
typedef BOOL (*ffi_context_hook)(rdpContext* context);

/* Instance set-up. Must run before freerdp_context_new: the context gets room for one engine pointer. */
void ffi_prepare_instance(freerdp* instance);
/* Releases an instance and its context (context first: freerdp_free alone leaves the context behind). */
void ffi_free_instance(freerdp* instance);
void ffi_context_set_user(rdpContext* context, void* user);
void* ffi_context_get_user(rdpContext* context);

void ffi_set_preconnect_cb(freerdp* instance, ffi_instance_hook hook);
void ffi_set_postconnect_cb(freerdp* instance, ffi_instance_hook hook);
void ffi_set_load_channels_cb(freerdp* instance, ffi_instance_hook hook);
/* Our certificate decision replaces FreeRDP's own known-hosts store: every server certificate is put to
 * the callback set with ffi_set_cert_verify_cb, with its SHA-256 fingerprint, subject and issuer. */
void ffi_register_certificate_callbacks(freerdp* instance);
void ffi_register_aad_callback(freerdp* instance);
rdpContext* ffi_get_context(freerdp* instance);
rdpSettings* ffi_get_settings(freerdp* instance);
freerdp* ffi_context_get_instance(rdpContext* context);
rdpGdi* ffi_get_gdi(rdpContext* context);
uint32_t ffi_get_gdi_width(rdpGdi* gdi);
uint32_t ffi_get_gdi_height(rdpGdi* gdi);
uint32_t ffi_get_gdi_stride(rdpGdi* gdi);
uint8_t* ffi_get_gdi_primary_buffer(rdpGdi* gdi);
uint32_t ffi_get_rgba32_format(void);
uint32_t ffi_get_bgra32_format(void);
void ffi_set_endpaint_cb(rdpContext* context, ffi_context_hook hook);
/* Frame markers (surface frame markers and frame marker orders): begin 1 at a frame's start, 0 at its end.
 * Set after gdi_init: the GDI's own marker handling (its frame acknowledgements) still runs first. */
typedef void (*ffi_frame_marker_fn)(rdpContext* context, int begin);
void ffi_set_frame_marker_cb(rdpContext* context, ffi_frame_marker_fn callback);
/* The lock FreeRDP holds from the start to the end of every paint, for reading the GDI between paints. */
void ffi_update_lock(rdpContext* context);
void ffi_update_unlock(rdpContext* context);
void ffi_register_desktop_resize(rdpContext* context);

/* The rectangles the current paint changed (the GDI's invalid region), clipped to the GDI.
 * Returns how many were written to `rects` (x, y, w, h each), at most `max`; 0 when nothing changed.
 * When the paint changed more rectangles than `max`, one bounding rectangle is written instead. */
typedef struct {
    uint32_t x, y, w, h;
} ffi_rect;
size_t ffi_get_gdi_invalid_rects(rdpGdi* gdi, ffi_rect* rects, size_t max);
/* 1 while the graphics pipeline draws into the GDI: its paints end at the end of a frame. */
int ffi_gdi_graphics_pipeline_active(rdpGdi* gdi);

/* What ended a session: the server's error info as a FreeRDP error code when it sent one, else the
 * context's last error. */
uint32_t ffi_get_session_end_code(freerdp* instance);
/* Cancels a connect in progress; safe from any thread while the instance exists. */
void ffi_abort_connect(freerdp* instance);

/* Input and the event wait. */
void ffi_send_mouse_event(freerdp* instance, uint16_t flags, uint16_t x, uint16_t y);
void ffi_send_keyboard_event(freerdp* instance, uint16_t flags, uint16_t code);
void ffi_send_unicode_keyboard_event(freerdp* instance, uint16_t flags, uint16_t code);
/* 1 when one of the session's event handles was signalled within the time, 0 when it passed quietly. */
int ffi_wait_for_session_events(rdpContext* context, uint32_t timeout_ms);

/* Channels and the add-in directory. */
void ffi_add_cliprdr_channel(rdpSettings* settings);
/* The static sound channel with its output ("pulse", or "fake" to drop the sound); the first call wins. */
void ffi_add_rdpsnd_channel(rdpSettings* settings, const char* subsystem);
void ffi_subscribe_channel_connected(rdpContext* context);
void ffi_set_cliprdr_connected_cb(ffi_cliprdr_connected_fn callback);
void ffi_set_disp_connected_cb(ffi_disp_connected_fn callback);
void ffi_set_gfx_changed_cb(ffi_gfx_changed_fn callback);
void ffi_set_cert_verify_cb(ffi_cert_verify_fn callback);
void ffi_set_access_token_cb(ffi_access_token_fn callback);
uint32_t ffi_disp_send_monitor_layout(DispClientContext* disp, uint32_t width, uint32_t height);
void ffi_set_addin_path(const char* directory);
int ffi_register_bundled_addin_provider(void);
int ffi_load_bundled_channels(rdpContext* context);

/* The add-in provider, exposed for tests. */
PVIRTUALCHANNELENTRY ffi_addin_provider(LPCSTR name, LPCSTR subsystem, LPCSTR type, DWORD flags);

/* Clipboard channel. */
void ffi_cliprdr_set_callbacks(CliprdrClientContext* context, pcCliprdrMonitorReady monitor_ready,
                               pcCliprdrServerFormatList server_format_list,
                               pcCliprdrServerFormatDataRequest server_format_data_request,
                               pcCliprdrServerFormatDataResponse server_format_data_response);
void ffi_cliprdr_set_custom(CliprdrClientContext* context, void* custom);
void* ffi_cliprdr_get_custom(CliprdrClientContext* context);
uint32_t ffi_cliprdr_get_last_requested_format(CliprdrClientContext* context);
uint32_t ffi_cliprdr_send_capabilities(CliprdrClientContext* context, uint32_t general_flags);
uint32_t ffi_cliprdr_send_format_list(CliprdrClientContext* context, const CLIPRDR_FORMAT* formats, uint32_t count);
uint32_t ffi_cliprdr_send_format_list_response(CliprdrClientContext* context, uint16_t msg_flags);
uint32_t ffi_cliprdr_send_data_request(CliprdrClientContext* context, uint32_t format_id);
uint32_t ffi_cliprdr_send_data_response(CliprdrClientContext* context, const uint8_t* data, uint32_t length,
                                        uint16_t msg_flags);

#ifdef __cplusplus
}
#endif

#endif
