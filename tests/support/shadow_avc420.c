/* Loaded into FreeRDP's shadow server (LD_PRELOAD) where a test wants H.264 4:2:0 from it. The server leaves
 * AVC420 off for every client that offers the graphics pipeline's capability sets 10 and later (it never
 * turns its own `avc420` on there, server/shadow/shadow_client.c), although those sets allow it and a Windows
 * host with AVC444 turned off sends it. Where the server turns a client's H.264 setting off, it stays on:
 * with AVC444 off on the server's command line, the server then draws with AVC420. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <freerdp/settings.h>

BOOL freerdp_settings_set_bool(rdpSettings* settings, FreeRDP_Settings_Keys_Bool id, BOOL value) {
    static BOOL (*real)(rdpSettings*, FreeRDP_Settings_Keys_Bool, BOOL);
    if (!real)
        *(void**)&real = dlsym(RTLD_NEXT, "freerdp_settings_set_bool");
    if (id == FreeRDP_GfxH264)
        value = TRUE;
    return real ? real(settings, id, value) : FALSE;
}
