/* The FreeRDP adapter layer: the only code that reads or writes FreeRDP's structure fields.
 * Plain C functions (prefix ffi_) with a flat interface over opaque handles; the engine calls these instead.
 * Truth values are ints (FreeRDP's BOOL): 0 false, anything else true. */
#ifndef NORVAK_ADAPTER_H
#define NORVAK_ADAPTER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* FreeRDP's handles, declared as FreeRDP itself declares them: whoever holds one sees none of its fields. */
typedef struct rdp_freerdp freerdp;
typedef struct rdp_context rdpContext;
typedef struct rdp_settings rdpSettings;
typedef struct rdp_gdi rdpGdi;
typedef struct s_cliprdr_client_context CliprdrClientContext;
typedef struct s_disp_client_context DispClientContext;

/* Callbacks kept in process-wide slots. The certificate callback also gets the session's context,
 * so that what it decides (a rejection text) stays with that session. */
typedef uint32_t (*ffi_cert_verify_fn)(rdpContext* context, const char* host, uint16_t port, const char* subject,
                                       const char* issuer, const char* fingerprint);
/* `token_type` is FreeRDP's AccessTokenType. */
typedef int (*ffi_access_token_fn)(freerdp* instance, int token_type, char** token, size_t count,
                                   const char* scope, const char* req_cnf);
/* A channel of the context connected (1) or disconnected (0): FreeRDP's channel name and the channel's own
 * interface (its client context), whichever channel it is. */
typedef void (*ffi_channel_event_fn)(rdpContext* context, const char* name, void* iface, int connected);

typedef int (*ffi_instance_hook)(freerdp* instance);
typedef int (*ffi_context_hook)(rdpContext* context);

/* An instance's life: made, prepared, given a context, connected, disconnected, freed. */
freerdp* ffi_instance_new(void);
/* Instance set-up. Must run before ffi_context_new: the context gets room for one engine pointer. */
void ffi_prepare_instance(freerdp* instance);
/* 1 when the instance got its context (and its settings). */
int ffi_context_new(freerdp* instance);
/* Releases an instance and its context (context first: freerdp_free alone leaves the context behind). */
void ffi_free_instance(freerdp* instance);
/* Runs the connection's hooks and connects; 1 when connected. */
int ffi_connect(freerdp* instance);
void ffi_disconnect(freerdp* instance);
/* 1 once the session should end (the server or FreeRDP asked for it). */
int ffi_shall_disconnect(rdpContext* context);
/* Handles whatever the session's event handles signalled; 0 when the session broke. */
int ffi_check_event_handles(rdpContext* context);
/* FreeRDP's last error of the context (a FreeRDP error code; 0 none). */
uint32_t ffi_get_last_error(rdpContext* context);
/* The software GDI drawing in `format` (ffi_get_bgra32_format...); 1 when it was set up. */
int ffi_gdi_init(freerdp* instance, uint32_t format);
void ffi_gdi_free(freerdp* instance);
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
 * Set after ffi_gdi_init: the GDI's own marker handling (its frame acknowledgements) still runs first. */
typedef void (*ffi_frame_marker_fn)(rdpContext* context, int begin);
void ffi_set_frame_marker_cb(rdpContext* context, ffi_frame_marker_fn callback);
/* What the server draws with: the codec of each surface command of the graphics pipeline, and without it of
 * each surface-bits command and bitmap update the GDI receives. */
enum {
    FFI_CODEC_OTHER = 0,
    FFI_CODEC_BITMAP_UPDATES,
    FFI_CODEC_SURFACE_UNCOMPRESSED,
    FFI_CODEC_SURFACE_NSCODEC,
    FFI_CODEC_SURFACE_REMOTEFX,
    FFI_CODEC_GFX_UNCOMPRESSED,
    FFI_CODEC_GFX_PLANAR,
    FFI_CODEC_GFX_CLEARCODEC,
    FFI_CODEC_GFX_REMOTEFX,
    FFI_CODEC_GFX_PROGRESSIVE,
    FFI_CODEC_GFX_AVC420,
    FFI_CODEC_GFX_AVC444,
    FFI_CODEC_GFX_AVC444V2,
    FFI_CODEC_GFX_ALPHA,
    FFI_CODEC_COUNT
};
typedef void (*ffi_codec_fn)(rdpContext* context, int codec);
/* Set after ffi_gdi_init; called on whichever thread draws, before the GDI decodes. */
void ffi_set_codec_cb(rdpContext* context, ffi_codec_fn callback);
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

/* What a connect got from the server, to say what went wrong when it fails: whether the TCP connection was
 * made, how many bytes the server sent since (and the first of them: its answer to the connection request,
 * before any TLS), and whether the TLS handshake completed. */
typedef struct {
    int tcp_connected;
    int tls_established;
    uint64_t bytes_received;
    uint8_t first_bytes[8];
    uint32_t first_count;
    int answer_refused; /* the check below refused the answer's start */
} ffi_connect_progress;
/* Judges the start of the server's first answer, with the bytes so far after each read until it has seen
 * FFI_ANSWER_CHECK_BYTES of them; 0 fails the connect. */
enum { FFI_ANSWER_CHECK_BYTES = 6 };
typedef int (*ffi_answer_check_fn)(const uint8_t* bytes, uint32_t count);
/* Watches the context's connects from now on, `check` (may be NULL) judging each first answer; after
 * ffi_context_new, before connecting. 1 when it does. */
int ffi_watch_connect_progress(rdpContext* context, ffi_answer_check_fn check);
/* All zero when the context is not watched. Read on the session thread once the connect returned. */
ffi_connect_progress ffi_get_connect_progress(rdpContext* context);
/* 1 when the server has closed or reset the connection of a watched context; 0 while it is open or when it
 * is not known. Safe from another thread while the session thread waits in one of FreeRDP's callbacks. */
int ffi_peer_closed(rdpContext* context);

/* Input and the event wait. */
void ffi_send_mouse_event(freerdp* instance, uint16_t flags, uint16_t x, uint16_t y);
void ffi_send_keyboard_event(freerdp* instance, uint16_t flags, uint16_t code);
void ffi_send_unicode_keyboard_event(freerdp* instance, uint16_t flags, uint16_t code);
/* The lock keys' state the server is to take (FreeRDP's KBD_SYNC_* bits). */
void ffi_send_synchronize_event(freerdp* instance, uint32_t flags);
/* A WinPR event that is signalled while the descriptor is readable (an eventfd); the caller keeps the
 * descriptor open while the event exists and resets it itself. */
typedef struct ffi_descriptor_event ffi_descriptor_event;
ffi_descriptor_event* ffi_descriptor_event_new(int fd);
void ffi_descriptor_event_free(ffi_descriptor_event* event);
/* Waits at most `timeout_ms` for the session's event handles and `wake` (may be NULL): 1 when one of the
 * session's handles was signalled, 2 when only `wake` was, 0 when the time passed quietly. */
int ffi_wait_for_session_events(rdpContext* context, ffi_descriptor_event* wake, uint32_t timeout_ms);

/* Channels and the add-in directory. */
void ffi_add_cliprdr_channel(rdpSettings* settings);
/* The static sound channel with its output ("pulse", or "fake" to drop the sound); the first call wins. */
void ffi_add_rdpsnd_channel(rdpSettings* settings, const char* subsystem);
/* Every channel event of the context goes to the callback set with ffi_set_channel_event_cb. */
void ffi_subscribe_channel_connected(rdpContext* context);
void ffi_set_channel_event_cb(ffi_channel_event_fn callback);
void ffi_set_cert_verify_cb(ffi_cert_verify_fn callback);
void ffi_set_access_token_cb(ffi_access_token_fn callback);
uint32_t ffi_disp_send_monitor_layout(DispClientContext* disp, uint32_t width, uint32_t height);
/* The graphics pipeline drawing into the context's GDI, for the channel's interface `rdpgfx`: set up when its
 * channel connects (1 when the GDI took it), torn down when it disconnects. */
int ffi_gfx_pipeline_init(rdpContext* context, void* rdpgfx);
void ffi_gfx_pipeline_uninit(rdpContext* context, void* rdpgfx);
/* FreeRDP makes an H.264 decoder for the connection's codecs (after connecting) and one for the graphics
 * pipeline's (`rdpgfx`, when it is set up) that decode nothing (each H.264 surface has a decoder of its own)
 * and each keep a pool of one thread per processor: frees the one of `rdpgfx`, or without it the
 * connection's. */
void ffi_free_unused_h264_decoders(rdpContext* context, void* rdpgfx);
/* One H.264 picture of a graphics-pipeline surface command (its Annex B bytes; `size` may be 0). */
typedef struct {
    const uint8_t* data;
    size_t size;
} ffi_h264_picture;
/* Asked on the graphics channel's thread before the GDI decodes an H.264 surface command for `surface_id`,
 * with its pictures in the order the GDI decodes them (AVC420: one; AVC444: one, or luma and then chroma):
 * 1 lets the GDI decode them, 0 drops the command. */
typedef int (*ffi_h264_filter_fn)(rdpContext* context, uint32_t surface_id, const ffi_h264_picture* pictures,
                                  size_t count);
/* Puts `filter` before the GDI's handling of the pipeline's surface commands, whose codecs then reach the
 * callback set with ffi_set_codec_cb too; after ffi_gfx_pipeline_init. */
void ffi_gfx_watch_surface_commands(rdpContext* context, void* rdpgfx, ffi_h264_filter_fn filter);
void ffi_set_addin_path(const char* directory);
int ffi_register_bundled_addin_provider(void);

/* One channel a connection loads: the engine says which, the adapter does how. */
typedef struct {
    const char* flag;         /* written as "ffi_load_bundled_channels: <flag>=<on>" first, unless NULL */
    int on;                   /* 0: the step loads nothing */
    const char* static_addin; /* a static channel, loaded from lib<name>-client.so in the add-in directory */
    int quiet;                /* 1: no lines about the static channel */
    const char* output;       /* a channel with an output ("pulse"): its arguments "<name> sys:<output>" are
                                 kept in the settings' channel list (an output stored there before wins),
                                 and its static and dynamic forms both get them */
    const char* dynamic;      /* a dynamic channel, by name */
} ffi_channel_step;
/* Loads the steps' channels: first every step's flag line and static channel in order, then, on an empty
 * dynamic-channel list, every step's dynamic channel in order. How many static channels FreeRDP took. */
int ffi_load_bundled_channels(rdpContext* context, const ffi_channel_step* steps, size_t count);

/* The add-in provider FreeRDP asks for channel entries, exposed for tests: the entry point found in the
 * add-in directory (to be called as the entry FreeRDP asked for), or NULL. `flags` are FreeRDP's
 * FREERDP_ADDIN_*. */
typedef void (*ffi_entry_point)(void);
ffi_entry_point ffi_addin_provider(const char* name, const char* subsystem, const char* type, uint32_t flags);

/* Clipboard channel. What the server sends, read out of its PDUs: a format list's ids (NULL with the
 * list's count when the list carried none), a data request's format, a data response's flags and data.
 * The channel is always answered CHANNEL_RC_OK. */
typedef struct {
    void (*monitor_ready)(CliprdrClientContext* context);
    void (*server_format_list)(CliprdrClientContext* context, const uint32_t* format_ids, uint32_t count);
    void (*server_format_data_request)(CliprdrClientContext* context, uint32_t format_id);
    void (*server_format_data_response)(CliprdrClientContext* context, uint16_t msg_flags,
                                        const uint8_t* data, uint32_t length);
} ffi_cliprdr_callbacks;
/* Serves the channel with `callbacks`, kept in one process-wide slot: every channel is served alike. */
void ffi_cliprdr_set_callbacks(CliprdrClientContext* context, const ffi_cliprdr_callbacks* callbacks);
void ffi_cliprdr_set_custom(CliprdrClientContext* context, void* custom);
void* ffi_cliprdr_get_custom(CliprdrClientContext* context);
uint32_t ffi_cliprdr_get_last_requested_format(CliprdrClientContext* context);
uint32_t ffi_cliprdr_send_capabilities(CliprdrClientContext* context, uint32_t general_flags);
/* Announces formats by id, with no names. */
uint32_t ffi_cliprdr_send_format_list(CliprdrClientContext* context, const uint32_t* format_ids,
                                      uint32_t count);
uint32_t ffi_cliprdr_send_format_list_response(CliprdrClientContext* context, uint16_t msg_flags);
uint32_t ffi_cliprdr_send_data_request(CliprdrClientContext* context, uint32_t format_id);
uint32_t ffi_cliprdr_send_data_response(CliprdrClientContext* context, const uint8_t* data, uint32_t length,
                                        uint16_t msg_flags);

/* WinPR's log (FreeRDP's own messages), handed to `sink` with its level, the logger's name and the text.
 * Levels are WinPR's numbers; messages below `level` are not made at all. 1 when the route stands. */
enum {
    FFI_WLOG_TRACE = 0,
    FFI_WLOG_DEBUG = 1,
    FFI_WLOG_INFO = 2,
    FFI_WLOG_WARN = 3,
    FFI_WLOG_ERROR = 4,
    FFI_WLOG_FATAL = 5,
    FFI_WLOG_OFF = 6
};
typedef void (*ffi_log_sink)(int level, const char* prefix, const char* text);
int ffi_route_wlog(ffi_log_sink sink, int level);

#ifdef __cplusplus
}
#endif

#endif
