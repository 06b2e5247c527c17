/* The FreeRDP adapter layer: the instance's life, accessors, hooks, input, channel events, display control,
 * clipboard PDUs, the graphics pipeline, the add-in provider, channel loading and WinPR's log. It does what
 * the engine asks and decides nothing itself. Diagnostics go to standard error, each line prefixed "[ffi] ".
 */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE /* POLLRDHUP: a peer that closed its side */
#endif
#include "adapter.h"

#include <dlfcn.h>
#include <errno.h>
#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>

#include <freerdp/addin.h>
#include <freerdp/channels/channels.h>
#include <freerdp/channels/rdpgfx.h>
#include <freerdp/client/channels.h>
#include <freerdp/client/cliprdr.h>
#include <freerdp/client/cmdline.h>
#include <freerdp/client/disp.h>
#include <freerdp/client/rdpgfx.h>
#include <freerdp/codec/clear.h>
#include <freerdp/codec/h264.h>
#include <freerdp/codec/planar.h>
#include <freerdp/codec/progressive.h>
#include <freerdp/codecs.h>
#include <freerdp/crypto/certificate.h>
#include <freerdp/error.h>
#include <freerdp/event.h>
#include <freerdp/freerdp.h>
#include <freerdp/gdi/gdi.h>
#include <freerdp/gdi/gfx.h>
#include <freerdp/input.h>
#include <freerdp/settings.h>
#include <freerdp/transport_io.h>
#include <winpr/synch.h>
#include <winpr/wlog.h>

/* The header speaks ints where FreeRDP speaks BOOL: the hooks it hands over are assigned to FreeRDP's slots
 * below, which checks their types. */
_Static_assert(sizeof(BOOL) == sizeof(int), "FreeRDP's BOOL is an int");

/* The context FreeRDP allocates for our instances: its own fields, then one pointer for the engine. */
typedef struct {
    rdpContext base;
    void* user;
    pSurfaceFrameMarker gdi_surface_frame_marker;
    pFrameMarker gdi_frame_marker;
    ffi_frame_marker_fn frame_marker;
    pcRdpgfxSurfaceCommand gdi_surface_command;
    ffi_h264_filter_fn h264_filter;
    pSurfaceBits gdi_surface_bits;
    pBitmapUpdate gdi_bitmap_update;
    ffi_codec_fn codec_used;
    /* What the connect got from the server (ffi_watch_connect_progress): FreeRDP's own transport functions,
     * which ours wrap, and what they saw. The socket is read by other threads (ffi_peer_closed). */
    rdpTransportIo transport_io;
    int watching;
    int socket_fd;
    ffi_connect_progress progress;
    ffi_answer_check_fn answer_check;
    int answer_checked;
    pcRdpgfxResetGraphics gfx_reset_graphics;
} ffi_context;

/* These slots belong to the process, not to an instance: setting one changes the behaviour of
   every session from its next event on. */
static ffi_cert_verify_fn g_cert_verify_cb;
static ffi_access_token_fn g_access_token_cb;
static ffi_cliprdr_callbacks g_cliprdr_callbacks;
static ffi_channel_event_fn g_channel_event_cb;
/* An empty string means that no directory has been set; the add-in lookup and the channel loading
   both give up early in that case. */
static char g_bundled_addin_path[4096];

static void ffi_log(const char* format, ...) {
    va_list args;
    fputs("[ffi] ", stderr);
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    fputc('\n', stderr);
    fflush(stderr);
}

/* ---- instance, context, GDI ---- */

freerdp* ffi_instance_new(void) {
    return freerdp_new();
}

void ffi_prepare_instance(freerdp* instance) {
    /* FreeRDP allocates the context with this many bytes. The same number later serves as the
       proof, in the accessors below, that the extra fields exist. */
    if (instance)
        instance->ContextSize = sizeof(ffi_context);
}

int ffi_context_new(freerdp* instance) {
    return instance && freerdp_context_new(instance) ? 1 : 0;
}

void ffi_free_instance(freerdp* instance) {
    if (!instance)
        return;
    if (instance->context)
        freerdp_context_free(instance);
    freerdp_free(instance);
}

int ffi_connect(freerdp* instance) {
    return instance && freerdp_connect(instance) ? 1 : 0;
}

void ffi_disconnect(freerdp* instance) {
    if (instance)
        (void)freerdp_disconnect(instance);
}

int ffi_shall_disconnect(rdpContext* context) {
    return context && freerdp_shall_disconnect_context(context) ? 1 : 0;
}

int ffi_check_event_handles(rdpContext* context) {
    return context && freerdp_check_event_handles(context) ? 1 : 0;
}

uint32_t ffi_get_last_error(rdpContext* context) {
    return context ? freerdp_get_last_error(context) : 0;
}

int ffi_gdi_init(freerdp* instance, uint32_t format) {
    return instance && gdi_init(instance, format) ? 1 : 0;
}

void ffi_gdi_free(freerdp* instance) {
    if (instance)
        gdi_free(instance);
}

void ffi_context_set_user(rdpContext* context, void* user) {
    /* A context made without ffi_prepare_instance ends after FreeRDP's own fields, so a write to
       user would land beyond the allocation. Such a context is left alone without a word. */
    if (context && context->instance && context->instance->ContextSize >= sizeof(ffi_context))
        ((ffi_context*)context)->user = user;
}

void* ffi_context_get_user(rdpContext* context) {
    /* NULL has two meanings for the caller: the context has no room for the pointer, or no pointer
       was stored. */
    if (!context || !context->instance || context->instance->ContextSize < sizeof(ffi_context))
        return NULL;
    return ((ffi_context*)context)->user;
}

void ffi_set_preconnect_cb(freerdp* instance, ffi_instance_hook hook) {
    if (instance)
        instance->PreConnect = hook;
}

void ffi_set_postconnect_cb(freerdp* instance, ffi_instance_hook hook) {
    if (instance)
        instance->PostConnect = hook;
}

void ffi_set_load_channels_cb(freerdp* instance, ffi_instance_hook hook) {
    if (instance)
        instance->LoadChannels = hook;
}

/* FreeRDP hands over the server's certificate chain as PEM; the first certificate is the server's own. */
static int ffi_verify_x509_certificate(freerdp* instance, const BYTE* data, size_t length, const char* host,
                                       UINT16 port, DWORD flags) {
    (void)flags;
    /* Without a callback or any data nobody can decide, so the answer is 0, a refusal. Every later
       failure in this function ends the same way. */
    if (!g_cert_verify_cb || !data || length == 0)
        return 0;
    /* The chain is not known to end in a zero byte: parse a terminated copy. */
    char* pem = (char*)calloc(length + 1, 1);
    /* The extra byte stays zero after the copy: 1000 bytes of PEM go into a block of 1001, and the
       parser stops at the last one. */
    if (!pem)
        return 0;
    memcpy(pem, data, length);
    rdpCertificate* certificate = freerdp_certificate_new_from_pem(pem);
    free(pem);
    if (!certificate) {
        ffi_log("certificate of %s:%u could not be read: refused", host ? host : "", (unsigned)port);
        return 0;
    }
    /* SHA-256 as hexadecimal text; TRUE asks for separators between the bytes. A callback that
       compares fingerprints has to expect that form. */
    char* fingerprint = freerdp_certificate_get_fingerprint_by_hash_ex(certificate, "sha256", TRUE);
    char* subject = freerdp_certificate_get_subject(certificate);
    char* issuer = freerdp_certificate_get_issuer(certificate);
    int answer = 0;
    /* The fingerprint is what identifies the certificate, so without it the callback is not asked
       and answer stays 0. A missing subject or issuer only becomes an empty string. */
    if (fingerprint)
        answer = (int)g_cert_verify_cb(instance ? instance->context : NULL, host, port, subject ? subject : "",
                                       issuer ? issuer : "", fingerprint);
    /* The callback only borrows these strings. They are gone once it has returned, so it must copy
       whatever it wants to keep. */
    free(fingerprint);
    free(subject);
    free(issuer);
    freerdp_certificate_free(certificate);
    return answer;
}

void ffi_register_certificate_callbacks(freerdp* instance) {
    if (!instance)
        return;
    instance->VerifyX509Certificate = ffi_verify_x509_certificate;
}

uint32_t ffi_get_session_end_code(freerdp* instance) {
    if (!instance || !instance->context)
        return 0;
    const UINT32 info = freerdp_error_info(instance);
    /* Both values mean that the server gave no reason. Any other value is combined with the
       ERRINFO class in the upper 16 bits, so info 5 becomes 0x10005 and can't be confused with an
       error of another class. */
    if (info != ERRINFO_SUCCESS && info != ERRINFO_NONE)
        return MAKE_FREERDP_ERROR(ERRINFO, info);
    return freerdp_get_last_error(instance->context);
}

void ffi_abort_connect(freerdp* instance) {
    if (instance && instance->context)
        (void)freerdp_abort_connect_context(instance->context);
}

/* FreeRDP passes the strings as variable arguments and count says how many there are. This
   function turns them into the two fixed parameters of the engine's callback, with NULL for each
   one not passed. */
static BOOL ffi_internal_get_access_token(freerdp* instance, AccessTokenType token_type, char** token,
                                          size_t count, ...) {
    const char* scope = NULL;
    const char* req_cnf = NULL;
    /* Tested before va_start, so that this early return needs no va_end. */
    if (!g_access_token_cb)
        return FALSE;
    va_list args;
    va_start(args, count);
    /* Reading an argument that was not passed is undefined, hence the two steps: count 0 reads
       nothing, count 1 reads only scope, count 2 or more reads both. Arguments beyond the second
       are ignored. */
    if (count >= 1)
        scope = va_arg(args, const char*);
    if (count >= 2)
        req_cnf = va_arg(args, const char*);
    va_end(args);
    /* The callback writes the token through the pointer itself; nothing here fills or clears it. */
    return g_access_token_cb(instance, token_type, token, count, scope, req_cnf);
}

void ffi_register_aad_callback(freerdp* instance) {
    if (instance)
        instance->GetAccessToken = ffi_internal_get_access_token;
}

rdpContext* ffi_get_context(freerdp* instance) { return instance ? instance->context : NULL; }

rdpSettings* ffi_get_settings(freerdp* instance) {
    if (!instance || !instance->context)
        return NULL;
    return instance->context->settings;
}

freerdp* ffi_context_get_instance(rdpContext* context) { return context ? context->instance : NULL; }

rdpGdi* ffi_get_gdi(rdpContext* context) { return context ? context->gdi : NULL; }
/* FreeRDP keeps the size as signed numbers; a negative one is reported as 0 instead of wrapping to
   a huge unsigned value. Unlike most accessors here, the ones taking a gdi for size, stride and
   buffer require it to be non-NULL. */
uint32_t ffi_get_gdi_width(rdpGdi* gdi) { return gdi->width > 0 ? (uint32_t)gdi->width : 0; }
uint32_t ffi_get_gdi_height(rdpGdi* gdi) { return gdi->height > 0 ? (uint32_t)gdi->height : 0; }
uint32_t ffi_get_gdi_stride(rdpGdi* gdi) { return gdi->stride; }
/* The GDI owns this memory, and a desktop resize can replace it. Fetch the pointer again, together
   with size and stride, rather than keeping it across paints. */
uint8_t* ffi_get_gdi_primary_buffer(rdpGdi* gdi) { return gdi->primary_buffer; }
uint32_t ffi_get_rgba32_format(void) { return PIXEL_FORMAT_RGBA32; }
uint32_t ffi_get_bgra32_format(void) { return PIXEL_FORMAT_BGRA32; }

void ffi_set_endpaint_cb(rdpContext* context, ffi_context_hook hook) {
    if (context && context->update)
        context->update->EndPaint = hook;
}

/* The checked way from FreeRDP's context to ours: NULL when the context was allocated without the
   extra fields, so callers never read past its end. */
static ffi_context* ffi_own_context(rdpContext* context) {
    if (!context || !context->instance || context->instance->ContextSize < sizeof(ffi_context))
        return NULL;
    return (ffi_context*)context;
}

/* ---- what the connect got from the server ---- */

static int ffi_watch_tcp_connect(rdpContext* context, rdpSettings* settings, const char* hostname, int port,
                                 DWORD timeout) {
    ffi_context* own = ffi_own_context(context);
    if (!own || !own->transport_io.TCPConnect)
        return -1;
    const int fd = own->transport_io.TCPConnect(context, settings, hostname, port, timeout);
    memset(&own->progress, 0, sizeof own->progress);
    /* FreeRDP takes a refused connect on loopback for a made one (its first read fails): only a socket with
     * a peer was connected. */
    struct sockaddr_storage peer;
    socklen_t length = sizeof peer;
    own->progress.tcp_connected = fd >= 0 && getpeername(fd, (struct sockaddr*)&peer, &length) == 0;
    own->answer_checked = 0;
    __atomic_store_n(&own->socket_fd, fd, __ATOMIC_RELEASE);
    return fd;
}

static SSIZE_T ffi_watch_read_bytes(rdpTransport* transport, BYTE* data, size_t bytes) {
    ffi_context* own = ffi_own_context(transport_get_context(transport));
    if (!own || !own->transport_io.ReadBytes)
        return -1;
    const SSIZE_T n = own->transport_io.ReadBytes(transport, data, bytes);
    if (n > 0) {
        ffi_connect_progress* p = &own->progress;
        for (SSIZE_T i = 0; i < n && p->first_count < sizeof p->first_bytes; ++i)
            p->first_bytes[p->first_count++] = data[i];
        p->bytes_received += (uint64_t)n;
        /* The start of the server's first answer, before any TLS, as it comes: one that is not what the
         * engine expects fails the connect now, instead of leaving FreeRDP waiting for the rest of a length
         * it read from noise. */
        if (!own->answer_checked && !p->tls_established && own->answer_check) {
            if (!own->answer_check(p->first_bytes, p->first_count)) {
                own->answer_checked = 1;
                p->answer_refused = 1;
                return -1;
            }
            own->answer_checked = p->first_count >= FFI_ANSWER_CHECK_BYTES;
        }
    }
    return n;
}

static BOOL ffi_watch_tls_connect(rdpTransport* transport) {
    ffi_context* own = ffi_own_context(transport_get_context(transport));
    if (!own || !own->transport_io.TLSConnect)
        return FALSE;
    const BOOL done = own->transport_io.TLSConnect(transport);
    if (done)
        own->progress.tls_established = 1;
    return done;
}

int ffi_watch_connect_progress(rdpContext* context, ffi_answer_check_fn check) {
    ffi_context* own = ffi_own_context(context);
    const rdpTransportIo* io = context ? freerdp_get_io_callbacks(context) : NULL;
    if (!own || !io)
        return 0;
    own->answer_check = check;
    if (own->watching)
        return 1;
    own->transport_io = *io;
    own->socket_fd = -1;
    rdpTransportIo watched = *io;
    watched.TCPConnect = ffi_watch_tcp_connect;
    watched.ReadBytes = ffi_watch_read_bytes;
    watched.TLSConnect = ffi_watch_tls_connect;
    if (!freerdp_set_io_callbacks(context, &watched))
        return 0;
    own->watching = 1;
    return 1;
}

ffi_connect_progress ffi_get_connect_progress(rdpContext* context) {
    ffi_connect_progress none;
    memset(&none, 0, sizeof none);
    ffi_context* own = ffi_own_context(context);
    return own && own->watching ? own->progress : none;
}

int ffi_peer_closed(rdpContext* context) {
    ffi_context* own = ffi_own_context(context);
    const int fd = own && own->watching ? __atomic_load_n(&own->socket_fd, __ATOMIC_ACQUIRE) : -1;
    if (fd < 0)
        return 0;
    struct pollfd p = {.fd = fd, .events = POLLIN | POLLRDHUP};
    if (poll(&p, 1, 0) <= 0)
        return 0;
    if (p.revents & (POLLRDHUP | POLLHUP | POLLERR))
        return 1;
    if (p.revents & POLLIN) {
        /* Readable: an end of the stream reads as nothing, data that waits is left for FreeRDP. */
        char byte;
        const ssize_t n = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
    }
    return 0;
}

static BOOL ffi_surface_frame_marker(rdpContext* context, const SURFACE_FRAME_MARKER* marker) {
    ffi_context* own = ffi_own_context(context);
    /* Without our fields there is no saved handler to call; TRUE lets FreeRDP carry on with the
       session. */
    if (!own)
        return TRUE;
    /* The GDI's handler runs before the engine hears of the marker, and its result is what FreeRDP
       gets back. The engine's callback returns nothing and can't change it. */
    BOOL rc = own->gdi_surface_frame_marker ? own->gdi_surface_frame_marker(context, marker) : TRUE;
    /* Only the BEGIN action is reported as 1; any other action counts as the end of the frame. */
    if (own->frame_marker && marker)
        own->frame_marker(context, marker->frameAction == SURFACECMD_FRAMEACTION_BEGIN ? 1 : 0);
    return rc;
}

static BOOL ffi_frame_marker_order(rdpContext* context, const FRAME_MARKER_ORDER* marker) {
    ffi_context* own = ffi_own_context(context);
    if (!own)
        return TRUE;
    BOOL rc = own->gdi_frame_marker ? own->gdi_frame_marker(context, marker) : TRUE;
    if (own->frame_marker && marker)
        own->frame_marker(context, marker->action == 0 ? 1 : 0); /* FRAME_START 0, FRAME_END 1 */
    return rc;
}

/* Puts the two wrappers in front of the handlers found in FreeRDP's slots. Calling it again only
   changes the callback, and NULL stops the reports. */
void ffi_set_frame_marker_cb(rdpContext* context, ffi_frame_marker_fn callback) {
    ffi_context* own = ffi_own_context(context);
    if (!own || !context->update)
        return;
    /* Stored before the slots are switched, so a wrapper that runs right after the switch already
       finds its callback. */
    own->frame_marker = callback;
    /* The comparison keeps a second call from saving our wrapper as its own predecessor, which
       would make it call itself without end. Called with A and then B, the saved handler is still
       the GDI's and only the callback becomes B. */
    if (context->update->SurfaceFrameMarker != ffi_surface_frame_marker) {
        own->gdi_surface_frame_marker = context->update->SurfaceFrameMarker;
        context->update->SurfaceFrameMarker = ffi_surface_frame_marker;
    }
    if (context->update->altsec && context->update->altsec->FrameMarker != ffi_frame_marker_order) {
        own->gdi_frame_marker = context->update->altsec->FrameMarker;
        context->update->altsec->FrameMarker = ffi_frame_marker_order;
    }
}

static BOOL ffi_surface_bits(rdpContext* context, const SURFACE_BITS_COMMAND* cmd) {
    ffi_context* own = ffi_own_context(context);
    if (!own || !own->gdi_surface_bits)
        return FALSE;
    if (own->codec_used && cmd) {
        int codec = FFI_CODEC_OTHER;
        if (cmd->bmp.codecID == RDP_CODEC_ID_NONE)
            codec = FFI_CODEC_SURFACE_UNCOMPRESSED;
        else if (cmd->bmp.codecID == RDP_CODEC_ID_NSCODEC)
            codec = FFI_CODEC_SURFACE_NSCODEC;
        else if (cmd->bmp.codecID == RDP_CODEC_ID_REMOTEFX || cmd->bmp.codecID == RDP_CODEC_ID_IMAGE_REMOTEFX)
            codec = FFI_CODEC_SURFACE_REMOTEFX;
        own->codec_used(context, codec);
    }
    return own->gdi_surface_bits(context, cmd);
}

static BOOL ffi_bitmap_update(rdpContext* context, const BITMAP_UPDATE* bitmap) {
    ffi_context* own = ffi_own_context(context);
    if (!own || !own->gdi_bitmap_update)
        return FALSE;
    if (own->codec_used && bitmap && bitmap->number > 0)
        own->codec_used(context, FFI_CODEC_BITMAP_UPDATES);
    return own->gdi_bitmap_update(context, bitmap);
}

void ffi_set_codec_cb(rdpContext* context, ffi_codec_fn callback) {
    ffi_context* own = ffi_own_context(context);
    if (!own || !context->update)
        return;
    own->codec_used = callback;
    if (context->update->SurfaceBits != ffi_surface_bits) {
        own->gdi_surface_bits = context->update->SurfaceBits;
        context->update->SurfaceBits = ffi_surface_bits;
    }
    if (context->update->BitmapUpdate != ffi_bitmap_update) {
        own->gdi_bitmap_update = context->update->BitmapUpdate;
        context->update->BitmapUpdate = ffi_bitmap_update;
    }
}

/* Each call needs its ffi_update_unlock on the same context. With no context or update both do
   nothing, so a pair stays balanced. */
void ffi_update_lock(rdpContext* context) {
    if (context && context->update)
        rdp_update_lock(context->update);
}

void ffi_update_unlock(rdpContext* context) {
    if (context && context->update)
        rdp_update_unlock(context->update);
}

static BOOL ffi_handle_desktop_resize(rdpContext* context) {
    if (!context || !context->gdi || !context->settings)
        return FALSE;
    /* The new size is taken from the settings, which must already hold it when this hook runs. The
       result goes back to FreeRDP, so a failed resize is reported as FALSE. */
    return gdi_resize(context->gdi, freerdp_settings_get_uint32(context->settings, FreeRDP_DesktopWidth),
                      freerdp_settings_get_uint32(context->settings, FreeRDP_DesktopHeight));
}

void ffi_register_desktop_resize(rdpContext* context) {
    if (context && context->update)
        context->update->DesktopResize = ffi_handle_desktop_resize;
}

/* Clips (x, y, w, h) to the GDI; false when nothing is left. */
static int clip_rect(int64_t x, int64_t y, int64_t w, int64_t h, int64_t gw, int64_t gh, ffi_rect* out) {
    /* The far edges are worked out before x and y are moved, otherwise the part cut off on the
       left would be added on the right. With x -10, w 50 and gw 1920, x2 is 40, x becomes 0 and
       the width 40. In 64 bits the sums of 32-bit inputs can't overflow. */
    int64_t x2 = x + w, y2 = y + h;
    if (x < 0)
        x = 0;
    if (y < 0)
        y = 0;
    if (x2 > gw)
        x2 = gw;
    if (y2 > gh)
        y2 = gh;
    /* Catches empty rectangles and those wholly outside: x 1920 with gw 1920 gives x2 1920, so
       nothing is left. It also ensures that the casts below see no negative number, and out is
       untouched when 0 is returned. */
    if (x2 <= x || y2 <= y)
        return 0;
    out->x = (uint32_t)x;
    out->y = (uint32_t)y;
    out->w = (uint32_t)(x2 - x);
    out->h = (uint32_t)(y2 - y);
    return 1;
}

size_t ffi_get_gdi_invalid_rects(rdpGdi* gdi, ffi_rect* rects, size_t max) {
    /* The invalid region hangs off the window of the primary bitmap's device context, and each
       link of that chain is tested before it is followed. */
    if (!gdi || !rects || max == 0 || !gdi->primary || !gdi->primary->hdc || !gdi->primary->hdc->hwnd)
        return 0;
    HGDI_WND hwnd = gdi->primary->hdc->hwnd;
    /* The null flag marks an empty region; its coordinates mean nothing then. */
    if (!hwnd->invalid || hwnd->invalid->null)
        return 0;
    const int64_t gw = gdi->width, gh = gdi->height;
    /* The single rectangles are used only when all of them fit. With max 16 and 20 rectangles the
       code falls through to the bounding one, so no change is lost, only precision. */
    if (hwnd->ninvalid > 0 && hwnd->cinvalid && (size_t)hwnd->ninvalid <= max) {
        size_t n = 0;
        for (INT32 i = 0; i < hwnd->ninvalid; i++) {
            const GDI_RGN* r = &hwnd->cinvalid[i];
            /* n moves on only when something was left after clipping, so the next rectangle reuses
               the slot of a dropped one. Of three rectangles with the second off screen, the first
               and third end up in slots 0 and 1. As n never exceeds i, the write stays below max. */
            n += (size_t)clip_rect(r->x, r->y, r->w, r->h, gw, gh, &rects[n]);
        }
        return n;
    }
    const GDI_RGN* b = hwnd->invalid;
    return (size_t)clip_rect(b->x, b->y, b->w, b->h, gw, gh, &rects[0]);
}

int ffi_gdi_graphics_pipeline_active(rdpGdi* gdi) { return gdi && gdi->gfx ? 1 : 0; }

/* ---- input and the event wait ---- */

void ffi_send_mouse_event(freerdp* instance, uint16_t flags, uint16_t x, uint16_t y) {
    if (instance && instance->context && instance->context->input)
        freerdp_input_send_mouse_event(instance->context->input, flags, x, y);
}

void ffi_send_keyboard_event(freerdp* instance, uint16_t flags, uint16_t code) {
    /* Only the low byte is sent. A code such as 0xE01C goes out as 0x1C, so the caller must mark
       an extended key in flags. */
    if (instance && instance->context && instance->context->input)
        freerdp_input_send_keyboard_event(instance->context->input, flags, (UINT8)(code & 0xFF));
}

void ffi_send_unicode_keyboard_event(freerdp* instance, uint16_t flags, uint16_t code) {
    /* Here code is a character value rather than a scan code, so all 16 bits are kept. */
    if (instance && instance->context && instance->context->input)
        freerdp_input_send_unicode_keyboard_event(instance->context->input, flags, code);
}

void ffi_send_synchronize_event(freerdp* instance, uint32_t flags) {
    if (instance && instance->context && instance->context->input)
        freerdp_input_send_synchronize_event(instance->context->input, flags);
}

ffi_descriptor_event* ffi_descriptor_event_new(int fd) {
    if (fd < 0)
        return NULL;
    return (ffi_descriptor_event*)CreateFileDescriptorEventA(NULL, TRUE, FALSE, fd, WINPR_FD_READ);
}

void ffi_descriptor_event_free(ffi_descriptor_event* event) {
    if (event)
        (void)CloseHandle((HANDLE)event);
}

int ffi_wait_for_session_events(rdpContext* context, ffi_descriptor_event* wake, uint32_t timeout_ms) {
    HANDLE handles[MAXIMUM_WAIT_OBJECTS];
    DWORD count = 0;
    if (context)
        count = freerdp_get_event_handles(context, handles, MAXIMUM_WAIT_OBJECTS - 1);
    if (wake)
        handles[count++] = (HANDLE)wake;
    if (count == 0) {
        Sleep(timeout_ms);
        return 0;
    }
    const DWORD rc = WaitForMultipleObjects(count, handles, FALSE, timeout_ms);
    if (rc >= WAIT_OBJECT_0 + count)
        return 0;
    /* The lowest signalled handle is reported: the wake event, last, only when no other is signalled. */
    return wake && rc == WAIT_OBJECT_0 + count - 1 ? 2 : 1;
}

/* ---- channels ---- */

void ffi_add_cliprdr_channel(rdpSettings* settings) {
    /* The first entry of such a list is the channel's name and the rest are its arguments; the
       clipboard needs none. */
    const char* names[] = {"cliprdr"};
    (void)freerdp_client_add_static_channel(settings, 1, names);
}

/* The static channel `name` with "sys:<output>" among its arguments, unless the channel list has it already.
 */
static void add_static_channel_with_output(rdpSettings* settings, const char* name, const char* output) {
    /* An entry already in the list is kept with its arguments, which is why a second call with
       another output changes nothing. */
    if (!settings || !name || !output || freerdp_static_channel_collection_find(settings, name))
        return;
    char argument[64];
    /* The output pulse becomes the argument sys:pulse. Four characters go to the prefix and one to
       the end, so an output longer than 59 characters is cut. */
    snprintf(argument, sizeof(argument), "sys:%s", output);
    const char* args[] = {name, argument};
    (void)freerdp_client_add_static_channel(settings, 2, args);
}

void ffi_add_rdpsnd_channel(rdpSettings* settings, const char* subsystem) {
    add_static_channel_with_output(settings, "rdpsnd", subsystem);
}

/* Which channel an event concerns is the engine's business: every event goes to it by name. */
static void OnChannelConnected(void* ctx, const ChannelConnectedEventArgs* e) {
    rdpContext* context = (rdpContext*)ctx;
    /* The slot is read once into a local, so the pointer that was tested is also the one that is
       called. */
    ffi_channel_event_fn callback = g_channel_event_cb;
    if (context && e && e->name && callback)
        callback(context, e->name, e->pInterface, 1);
}

static void OnChannelDisconnected(void* ctx, const ChannelDisconnectedEventArgs* e) {
    rdpContext* context = (rdpContext*)ctx;
    ffi_channel_event_fn callback = g_channel_event_cb;
    if (context && e && e->name && callback)
        callback(context, e->name, e->pInterface, 0);
}

/* Needs a context that already exists, and has to run before the channels connect, since earlier
   events are not repeated. One call per context is enough for both directions. */
void ffi_subscribe_channel_connected(rdpContext* context) {
    if (!context || !context->pubSub)
        return;
    PubSub_SubscribeChannelConnected(context->pubSub, OnChannelConnected);
    PubSub_SubscribeChannelDisconnected(context->pubSub, OnChannelDisconnected);
}

void ffi_set_channel_event_cb(ffi_channel_event_fn callback) {
    g_channel_event_cb = callback;
}
void ffi_set_cert_verify_cb(ffi_cert_verify_fn callback) { g_cert_verify_cb = callback; }
void ffi_set_access_token_cb(ffi_access_token_fn callback) { g_access_token_cb = callback; }

/* Brings a side into the range the display control channel accepts, 200 to 8192, and makes it
   even. 1367 becomes 1366, 100 becomes 200 and 9000 becomes 8192. Both limits are even, so
   clearing the lowest bit last can't leave the range. */
static uint32_t clamp_monitor_side(uint32_t v) {
    if (v > 8192)
        v = 8192;
    if (v < 200)
        v = 200;
    return v & ~(uint32_t)1;
}

uint32_t ffi_disp_send_monitor_layout(DispClientContext* disp, uint32_t width, uint32_t height) {
    /* This 0 equals CHANNEL_RC_OK, so the result alone doesn't tell a caller whether a layout went
       out; the interface has to be there first. */
    if (!disp || !disp->SendMonitorLayout)
        return 0;
    DISPLAY_CONTROL_MONITOR_LAYOUT layout;
    /* The fields not set below stay zero, which places the one monitor at the origin, the position
       a primary monitor must have. */
    memset(&layout, 0, sizeof(layout));
    layout.Flags = DISPLAY_CONTROL_MONITOR_PRIMARY;
    layout.Width = clamp_monitor_side(width);
    layout.Height = clamp_monitor_side(height);
    layout.DesktopScaleFactor = 100;
    layout.DeviceScaleFactor = 100;
    return disp->SendMonitorLayout(disp, 1, &layout);
}

/* With the graphics pipeline in use the server draws through the pipeline's own codecs. The context's
 * codecs, made at connect for updates outside the pipeline, then serve nothing: the planar decoder's
 * desktop-sized buffers (18 bytes a pixel, 37 MB at 1920 x 1080, all written) go back to the size the
 * decoder starts at, and the progressive and ClearCodec decoders, which only the pipeline uses, go. */
static void release_unused_codecs(rdpContext* context) {
    rdpCodecs* codecs = context ? context->codecs : NULL;
    if (!codecs)
        return;
    /* A reset to a smaller size keeps the buffers it has: a decoder of its own starting size replaces it. */
    BITMAP_PLANAR_CONTEXT* small_planar =
        codecs->planar ? freerdp_bitmap_planar_context_new(0, 64, 64) : NULL;
    if (small_planar) {
        freerdp_bitmap_planar_context_free(codecs->planar);
        codecs->planar = small_planar;
    }
    if (codecs->progressive) {
        progressive_context_free(codecs->progressive);
        codecs->progressive = NULL;
    }
    if (codecs->clear) {
        clear_context_free(codecs->clear);
        codecs->clear = NULL;
    }
}

/* The pipeline is in use once the server resets its graphics; every reset sizes the context's codecs to the
 * desktop again. */
static UINT ffi_gfx_reset_graphics(RdpgfxClientContext* gfx, const RDPGFX_RESET_GRAPHICS_PDU* reset) {
    rdpGdi* gdi = gfx ? (rdpGdi*)gfx->custom : NULL;
    ffi_context* own = gdi ? ffi_own_context(gdi->context) : NULL;
    if (!own || !own->gfx_reset_graphics)
        return ERROR_INTERNAL_ERROR;
    const UINT rc = own->gfx_reset_graphics(gfx, reset);
    if (rc == CHANNEL_RC_OK)
        release_unused_codecs(gdi->context);
    return rc;
}

int ffi_gfx_pipeline_init(rdpContext* context, void* rdpgfx) {
    if (!context || !context->gdi || !rdpgfx)
        return 0;
    RdpgfxClientContext* gfx = (RdpgfxClientContext*)rdpgfx;
    if (!gdi_graphics_pipeline_init(context->gdi, gfx))
        return 0;
    ffi_context* own = ffi_own_context(context);
    if (own && gfx->ResetGraphics != ffi_gfx_reset_graphics) {
        own->gfx_reset_graphics = gfx->ResetGraphics;
        gfx->ResetGraphics = ffi_gfx_reset_graphics;
    }
    return 1;
}

static int gfx_codec(UINT32 codec_id) {
    switch (codec_id) {
    case RDPGFX_CODECID_UNCOMPRESSED:
        return FFI_CODEC_GFX_UNCOMPRESSED;
    case RDPGFX_CODECID_CAVIDEO:
        return FFI_CODEC_GFX_REMOTEFX;
    case RDPGFX_CODECID_CLEARCODEC:
        return FFI_CODEC_GFX_CLEARCODEC;
    case RDPGFX_CODECID_PLANAR:
        return FFI_CODEC_GFX_PLANAR;
    case RDPGFX_CODECID_AVC420:
        return FFI_CODEC_GFX_AVC420;
    case RDPGFX_CODECID_ALPHA:
        return FFI_CODEC_GFX_ALPHA;
    case RDPGFX_CODECID_AVC444:
        return FFI_CODEC_GFX_AVC444;
    case RDPGFX_CODECID_AVC444v2:
        return FFI_CODEC_GFX_AVC444V2;
    case RDPGFX_CODECID_CAPROGRESSIVE:
    case RDPGFX_CODECID_CAPROGRESSIVE_V2:
        return FFI_CODEC_GFX_PROGRESSIVE;
    default:
        return FFI_CODEC_OTHER;
    }
}

/* Runs on the graphics channel's thread, in place of the GDI's own handler, which it then calls. */
static UINT ffi_gfx_surface_command(RdpgfxClientContext* gfx, const RDPGFX_SURFACE_COMMAND* cmd) {
    rdpGdi* gdi = gfx ? (rdpGdi*)gfx->custom : NULL;
    ffi_context* own = gdi ? ffi_own_context(gdi->context) : NULL;
    if (!own || !own->gdi_surface_command)
        return ERROR_INTERNAL_ERROR;
    if (own->codec_used && cmd)
        own->codec_used(gdi->context, gfx_codec(cmd->codecId));
    if (own->h264_filter && cmd && cmd->extra) {
        ffi_h264_picture pictures[2];
        size_t count = 0;
        if (cmd->codecId == RDPGFX_CODECID_AVC420) {
            const RDPGFX_AVC420_BITMAP_STREAM* bs = (const RDPGFX_AVC420_BITMAP_STREAM*)cmd->extra;
            pictures[count++] = (ffi_h264_picture){bs->data, bs->length};
        } else if (cmd->codecId == RDPGFX_CODECID_AVC444 || cmd->codecId == RDPGFX_CODECID_AVC444v2) {
            /* The GDI decodes the first stream, and the second only when both are sent (LC 0). */
            const RDPGFX_AVC444_BITMAP_STREAM* bs = (const RDPGFX_AVC444_BITMAP_STREAM*)cmd->extra;
            pictures[count++] = (ffi_h264_picture){bs->bitstream[0].data, bs->bitstream[0].length};
            if (bs->LC == 0)
                pictures[count++] = (ffi_h264_picture){bs->bitstream[1].data, bs->bitstream[1].length};
        }
        if (count > 0 && !own->h264_filter(gdi->context, cmd->surfaceId, pictures, count))
            return CHANNEL_RC_OK;
    }
    return own->gdi_surface_command(gfx, cmd);
}

void ffi_gfx_watch_surface_commands(rdpContext* context, void* rdpgfx, ffi_h264_filter_fn filter) {
    ffi_context* own = ffi_own_context(context);
    RdpgfxClientContext* gfx = (RdpgfxClientContext*)rdpgfx;
    if (!own || !gfx)
        return;
    own->h264_filter = filter;
    if (gfx->SurfaceCommand != ffi_gfx_surface_command) {
        own->gdi_surface_command = gfx->SurfaceCommand;
        gfx->SurfaceCommand = ffi_gfx_surface_command;
    }
}

void ffi_free_unused_h264_decoders(rdpContext* context, void* rdpgfx) {
    RdpgfxClientContext* gfx = (RdpgfxClientContext*)rdpgfx;
    rdpCodecs* codecs = gfx ? gfx->codecs : (context ? context->codecs : NULL);
    if (codecs && codecs->h264) {
        h264_context_free(codecs->h264);
        codecs->h264 = NULL;
    }
}

void ffi_gfx_pipeline_uninit(rdpContext* context, void* rdpgfx) {
    if (context && context->gdi && rdpgfx)
        gdi_graphics_pipeline_uninit(context->gdi, (RdpgfxClientContext*)rdpgfx);
}

void ffi_set_addin_path(const char* directory) {
    /* NULL keeps the directory set before, while an empty string clears it and so turns the add-in
       lookup off. */
    if (!directory)
        return;
    /* strncpy writes no terminator when the text fills the space, so the last byte is set by hand.
       Paths are cut at 4095 characters. */
    strncpy(g_bundled_addin_path, directory, sizeof(g_bundled_addin_path) - 1);
    g_bundled_addin_path[sizeof(g_bundled_addin_path) - 1] = '\0';
}

/* The entry symbol for the add-in FreeRDP asks for, from the add-in directory; NULL when there is none. */
static void* find_addin_entry(const char* name, const char* subsystem, const char* type, uint32_t flags) {
    /* path has room for the longest parts: 4095 for the directory, one slash and at most 699 for
       the file make 4795 characters, below 5120. */
    char base_name[600], entry[128], prefixed[256], file[700], path[5120];
    /* rdpdr and audin are turned down by name before any file is looked for, whatever the
       directory holds. */
    if (!name || g_bundled_addin_path[0] == '\0' || strcmp(name, "rdpdr") == 0 || strcmp(name, "audin") == 0)
        return NULL;

    /* FreeRDP may ask by a dynamic channel's protocol name, which is not its file name. These are
       mapped to the short name, and other names are used as they come. */
    const char* base = name;
    if (strcmp(name, "Microsoft::Windows::RDS::DisplayControl") == 0)
        base = "disp";
    else if (strcmp(name, "Microsoft::Windows::RDS::Graphics") == 0 || strcmp(name, "RDPGFX") == 0)
        base = "rdpgfx";

    /* A subsystem has its own library and symbol. For rdpsnd with pulse the file base is
       rdpsnd-client-pulse and the symbol freerdp_rdpsnd_client_subsystem_entry, tried first with
       pulse_ in front. */
    if (subsystem) {
        if (type)
            snprintf(base_name, sizeof(base_name), "%s-client-%s-%s", base, subsystem, type);
        else
            snprintf(base_name, sizeof(base_name), "%s-client-%s", base, subsystem);
        snprintf(entry, sizeof(entry), "freerdp_%s_client_subsystem_entry", base);
        snprintf(prefixed, sizeof(prefixed), "%s_%s", subsystem, entry);
    } else {
        snprintf(base_name, sizeof(base_name), "%s-client", base);
        /* The first matching flag picks the symbol, and type serves as a symbol name only when no
           kind flag is set. Asking for the display control channel with the dynamic flag gives
           disp-client, DVCPluginEntry and the prefixed form disp_DVCPluginEntry. */
        if (flags & FREERDP_ADDIN_CHANNEL_STATIC)
            snprintf(entry, sizeof(entry), "%s",
                     (flags & FREERDP_ADDIN_CHANNEL_ENTRYEX) ? "VirtualChannelEntryEx" : "VirtualChannelEntry");
        else if (flags & FREERDP_ADDIN_CHANNEL_DYNAMIC)
            snprintf(entry, sizeof(entry), "%s", "DVCPluginEntry");
        else if (flags & FREERDP_ADDIN_CHANNEL_DEVICE)
            snprintf(entry, sizeof(entry), "%s", "DeviceServiceEntry");
        else if (type)
            snprintf(entry, sizeof(entry), "%s", type);
        else
            return NULL;
        snprintf(prefixed, sizeof(prefixed), "%s_%s", base, entry);
    }

    const char* patterns[2] = {"lib%s.so", "%s.so"};
    /* Tries the name with lib in front, then without it. A missing file is no error, only a reason
       to try the next form. */
    for (int i = 0; i < 2; i++) {
        snprintf(file, sizeof(file), patterns[i], base_name);
        snprintf(path, sizeof(path), "%s/%s", g_bundled_addin_path, file);
        /* RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a session,
           and RTLD_GLOBAL lets libraries loaded later use this one's symbols. */
        void* lib = dlopen(path, RTLD_NOW | RTLD_GLOBAL);
        if (!lib)
            continue;
        /* The prefixed name comes first because the plain one is shared by many add-ins, and dlsym
           also searches the libraries this one depends on. */
        void* symbol = dlsym(lib, prefixed);
        if (!symbol)
            symbol = dlsym(lib, entry);
        /* The library stays open on purpose: the returned address lies inside it and would dangle
           after dlclose. Only a library without the symbol is closed again. */
        if (symbol)
            return symbol;
        dlclose(lib);
    }
    return NULL;
}

/* What FreeRDP registers: its own types, the same lookup. */
static PVIRTUALCHANNELENTRY addin_provider(LPCSTR name, LPCSTR subsystem, LPCSTR type, DWORD flags) {
    /* The cast fits the type FreeRDP expects here, not the entry's real signature, which depends
       on the flags asked for. */
    return (PVIRTUALCHANNELENTRY)find_addin_entry(name, subsystem, type, flags);
}

ffi_entry_point ffi_addin_provider(const char* name, const char* subsystem, const char* type,
                                   uint32_t flags) {
    return (ffi_entry_point)find_addin_entry(name, subsystem, type, flags);
}

int ffi_register_bundled_addin_provider(void) {
    return freerdp_register_addin_provider(addin_provider, 0);
}

/* Loads one static channel add-in from the add-in directory, handing it `args` (its ADDIN_ARGV, or NULL);
 * 1 when FreeRDP took it. */
static int load_static_addin(rdpContext* context, const char* name, int quiet, void* args) {
    char path[5120], prefixed[128];
    /* Relies on the caller having checked that a directory is set; otherwise the path would start
       at the root. */
    snprintf(path, sizeof(path), "%s/lib%s-client.so", g_bundled_addin_path, name);
    void* lib = dlopen(path, RTLD_NOW | RTLD_GLOBAL);
    if (!lib) {
        if (!quiet)
            ffi_log("%s: dlopen failed: %s", name, dlerror());
        return 0;
    }
    snprintf(prefixed, sizeof(prefixed), "%s_VirtualChannelEntryEx", name);
    /* The same order as in the provider, the channel's own symbol before the shared one, but only
       the Ex form of the entry is accepted. */
    void* symbol = dlsym(lib, prefixed);
    if (!symbol)
        symbol = dlsym(lib, "VirtualChannelEntryEx");
    if (!symbol) {
        if (!quiet)
            ffi_log("%s: entry symbol not found", name);
        dlclose(lib);
        return 0;
    }
    /* From here FreeRDP calls into the library, so its handle is not closed, whatever the result. */
    int rc = freerdp_channels_client_load_ex(context->channels, context->settings,
                                             (PVIRTUALCHANNELENTRYEX)symbol, args);
    if (!quiet)
        ffi_log("%s: freerdp_channels_client_load_ex rc=%d", name, rc);
    /* FreeRDP reports success as 0, so the result is turned round for the caller, who adds up the
       ones. */
    return rc == 0 ? 1 : 0;
}

int ffi_load_bundled_channels(rdpContext* context, const ffi_channel_step* steps, size_t count) {
    /* Comes before the loops, so without a directory not even the flag lines are written and the
       channel lists stay as they are. */
    if (!context || g_bundled_addin_path[0] == '\0')
        return 0;
    rdpSettings* settings = context->settings;
    int loaded = 0;

    for (size_t i = 0; i < count; i++) {
        const ffi_channel_step* step = &steps[i];
        /* Written ahead of the test of on, so that the log also shows the channels that were
           switched off. */
        if (step->flag)
            ffi_log("ffi_load_bundled_channels: %s=%d", step->flag, step->on ? 1 : 0);
        if (!step->on || !step->static_addin)
            continue;
        if (!step->output) {
            loaded += load_static_addin(context, step->static_addin, step->quiet, NULL);
            continue;
        }
        /* The channel reads its arguments when it connects, so they live in the settings' channel list. */
        add_static_channel_with_output(settings, step->static_addin, step->output);
        /* Looked up again rather than assumed: the entry may be an older one with another output,
           or missing because it could not be added. Only a stored entry is handed to the add-in. */
        ADDIN_ARGV* args = freerdp_static_channel_collection_find(settings, step->static_addin);
        if (args)
            loaded += load_static_addin(context, step->static_addin, step->quiet, args);
        else
            ffi_log("%s: channel arguments could not be stored", step->static_addin);
    }

    (void)freerdp_settings_set_uint32(settings, FreeRDP_DynamicChannelCount, 0);
    /* A second pass, because the list was emptied just before it. Calling the function again
       therefore doesn't pile up entries, but dynamic channels added earlier by other means are
       dropped from the count. */
    for (size_t i = 0; i < count; i++) {
        const ffi_channel_step* step = &steps[i];
        if (!step->on || !step->dynamic)
            continue;
        /* With an output, dynamic only decides whether the channel is added. Its name and
           arguments come from the stored static entry, for example rdpsnd and sys:pulse, and
           without such an entry nothing is added. */
        if (step->output) {
            /* The same output as the static form: the server uses the one it speaks. */
            const ADDIN_ARGV* args =
                step->static_addin ? freerdp_static_channel_collection_find(settings, step->static_addin)
                                   : NULL;
            if (args)
                (void)freerdp_client_add_dynamic_channel(settings, (size_t)args->argc,
                                                         (const char* const*)args->argv);
            continue;
        }
        const char* name[] = {step->dynamic};
        (void)freerdp_client_add_dynamic_channel(settings, 1, name);
    }
    (void)freerdp_register_addin_provider(addin_provider, 0);
    /* Counts static add-ins only. Dynamic channels are merely listed here, and their libraries are
       looked up through the provider registered above when FreeRDP asks for them. */
    return loaded;
}

/* ---- clipboard channel ---- */

static UINT cliprdr_monitor_ready(CliprdrClientContext* context, const CLIPRDR_MONITOR_READY* pdu) {
    if (context && pdu && g_cliprdr_callbacks.monitor_ready)
        g_cliprdr_callbacks.monitor_ready(context);
    return CHANNEL_RC_OK;
}

static UINT cliprdr_server_format_list(CliprdrClientContext* context, const CLIPRDR_FORMAT_LIST* pdu) {
    /* Without a listener the list is dropped before anything is allocated, and the channel still
       gets its OK. */
    if (!context || !pdu || !g_cliprdr_callbacks.server_format_list)
        return CHANNEL_RC_OK;
    uint32_t* ids = NULL;
    if (pdu->formats && pdu->numFormats > 0) {
        ids = (uint32_t*)calloc(pdu->numFormats, sizeof(uint32_t));
        /* When the allocation fails, ids is NULL and the loop doesn't run, yet the callback still
           gets the full count. A callback has to test the pointer and not rely on the count. */
        for (UINT32 i = 0; ids && i < pdu->numFormats; i++)
            ids[i] = pdu->formats[i].formatId;
    }
    g_cliprdr_callbacks.server_format_list(context, ids, pdu->numFormats);
    /* The array lives only for the duration of the callback, which must copy the ids it wants to
       keep. */
    free(ids);
    return CHANNEL_RC_OK;
}

static UINT cliprdr_server_format_data_request(CliprdrClientContext* context,
                                               const CLIPRDR_FORMAT_DATA_REQUEST* pdu) {
    if (context && pdu && g_cliprdr_callbacks.server_format_data_request)
        g_cliprdr_callbacks.server_format_data_request(context, pdu->requestedFormatId);
    return CHANNEL_RC_OK;
}

static UINT cliprdr_server_format_data_response(CliprdrClientContext* context,
                                                const CLIPRDR_FORMAT_DATA_RESPONSE* pdu) {
    /* The data pointer is passed on as it stands in the PDU, without a copy, so the callback
       should take what it needs before it returns. */
    if (context && pdu && g_cliprdr_callbacks.server_format_data_response)
        g_cliprdr_callbacks.server_format_data_response(context, pdu->common.msgFlags,
                                                        pdu->requestedFormatData, pdu->common.dataLen);
    return CHANNEL_RC_OK;
}

void ffi_cliprdr_set_callbacks(CliprdrClientContext* context, const ffi_cliprdr_callbacks* callbacks) {
    if (!context || !callbacks)
        return;
    /* The struct is copied, so the caller's own may go out of scope. The copy is made before the
       hooks are set, so that they find the new callbacks at once. */
    g_cliprdr_callbacks = *callbacks;
    context->MonitorReady = cliprdr_monitor_ready;
    context->ServerFormatList = cliprdr_server_format_list;
    context->ServerFormatDataRequest = cliprdr_server_format_data_request;
    context->ServerFormatDataResponse = cliprdr_server_format_data_response;
}

void ffi_cliprdr_set_custom(CliprdrClientContext* context, void* custom) {
    if (context)
        context->custom = custom;
}

void* ffi_cliprdr_get_custom(CliprdrClientContext* context) { return context ? context->custom : NULL; }

/* A data response doesn't say which format it carries; this id, kept by the channel, tells what
   was asked for last. */
uint32_t ffi_cliprdr_get_last_requested_format(CliprdrClientContext* context) {
    return context ? context->lastRequestedFormatId : 0;
}

uint32_t ffi_cliprdr_send_capabilities(CliprdrClientContext* context, uint32_t general_flags) {
    if (!context || !context->ClientCapabilities)
        return 0;
    CLIPRDR_GENERAL_CAPABILITY_SET general;
    memset(&general, 0, sizeof(general));
    general.capabilitySetType = CB_CAPSTYPE_GENERAL;
    /* The size of the set on the wire: two bytes each for type and length, four each for version
       and flags, 12 in all. */
    general.capabilitySetLength = 12;
    general.version = CB_CAPS_VERSION_2;
    general.generalFlags = general_flags;
    CLIPRDR_CAPABILITIES caps;
    memset(&caps, 0, sizeof(caps));
    caps.cCapabilitiesSets = 1;
    /* The general set begins with the same type and length fields as the generic one, so it can
       stand in for an array with one element. */
    caps.capabilitySets = (CLIPRDR_CAPABILITY_SET*)&general;
    return context->ClientCapabilities(context, &caps);
}

uint32_t ffi_cliprdr_send_format_list(CliprdrClientContext* context, const uint32_t* format_ids,
                                      uint32_t count) {
    /* A count of 0 is allowed, even with NULL ids, and announces an empty clipboard. Only a
       positive count without ids is turned down. */
    if (!context || !context->ClientFormatList || (count > 0 && !format_ids))
        return 0;
    CLIPRDR_FORMAT* formats = count > 0 ? (CLIPRDR_FORMAT*)calloc(count, sizeof(CLIPRDR_FORMAT)) : NULL;
    if (count > 0 && !formats)
        return CHANNEL_RC_NO_MEMORY;
    for (uint32_t i = 0; i < count; i++)
        formats[i].formatId = format_ids[i]; /* no names: the standard formats need none */
    CLIPRDR_FORMAT_LIST list;
    memset(&list, 0, sizeof(list));
    list.numFormats = count;
    list.formats = formats;
    const uint32_t rc = context->ClientFormatList(context, &list);
    /* The list pointed into this array, so it can be released only after the send call has
       returned. */
    free(formats);
    return rc;
}

uint32_t ffi_cliprdr_send_format_list_response(CliprdrClientContext* context, uint16_t msg_flags) {
    if (!context || !context->ClientFormatListResponse)
        return 0;
    CLIPRDR_FORMAT_LIST_RESPONSE response;
    memset(&response, 0, sizeof(response));
    /* The answer has no body: whether the list was accepted is told by the flags alone. */
    response.common.msgFlags = msg_flags;
    response.common.dataLen = 0;
    return context->ClientFormatListResponse(context, &response);
}

uint32_t ffi_cliprdr_send_data_request(CliprdrClientContext* context, uint32_t format_id) {
    if (!context || !context->ClientFormatDataRequest)
        return 0;
    CLIPRDR_FORMAT_DATA_REQUEST request;
    memset(&request, 0, sizeof(request));
    request.requestedFormatId = format_id;
    return context->ClientFormatDataRequest(context, &request);
}

uint32_t ffi_cliprdr_send_data_response(CliprdrClientContext* context, const uint8_t* data, uint32_t length,
                                        uint16_t msg_flags) {
    if (!context || !context->ClientFormatDataResponse)
        return 0;
    CLIPRDR_FORMAT_DATA_RESPONSE response;
    memset(&response, 0, sizeof(response));
    response.common.msgFlags = msg_flags;
    response.common.dataLen = length;
    /* Lent to the call and not copied here, so the caller keeps ownership and must leave the data
       in place until this returns. */
    response.requestedFormatData = data;
    return context->ClientFormatDataResponse(context, &response);
}

/* ---- WinPR's log ---- */

_Static_assert(FFI_WLOG_TRACE == WLOG_TRACE && FFI_WLOG_DEBUG == WLOG_DEBUG && FFI_WLOG_INFO == WLOG_INFO &&
                   FFI_WLOG_WARN == WLOG_WARN && FFI_WLOG_ERROR == WLOG_ERROR &&
                   FFI_WLOG_FATAL == WLOG_FATAL && FFI_WLOG_OFF == WLOG_OFF,
               "the header's log levels are WinPR's");

static ffi_log_sink g_log_sink;

/* Called by WinPR for each message. It answers TRUE even when no sink is set, so a missing sink
   silences the log without counting as a failure. */
static BOOL wlog_message(const wLogMessage* msg) {
    ffi_log_sink sink = g_log_sink;
    if (msg && sink)
        sink((int)msg->Level, msg->PrefixString, msg->TextString);
    return TRUE;
}

int ffi_route_wlog(ffi_log_sink sink, int level) {
    wLog* root = WLog_GetRoot();
    if (!root)
        return 0;
    /* Replaces the root logger's appender, so its messages go to the callback instead of to where
       they went before. It must come before the appender is fetched, or the old one would be
       configured. */
    if (!WLog_SetLogAppenderType(root, WLOG_APPENDER_CALLBACK))
        return 0;
    wLogAppender* appender = WLog_GetLogAppender(root);
    if (!appender)
        return 0;
    /* Set before the callback is connected, so the first message already finds its sink. A failure
       further up leaves the former sink in place. */
    g_log_sink = sink;
    /* Static, so that the struct outlives this call for as long as the appender may refer to it. */
    static wLogCallbacks callbacks;
    callbacks.message = wlog_message;
    WLog_ConfigureAppender(appender, "callbacks", &callbacks);
    wLogLayout* layout = WLog_GetLogLayout(root);
    /* With this format the prefix holds just the logger's name, which is what the sink gets as its
       second argument. Without a layout the route still works, only with the default prefix. */
    if (layout)
        WLog_Layout_SetPrefixFormat(root, layout, "%mn");
    WLog_SetLogLevel(root, (DWORD)level);
    return 1;
}
