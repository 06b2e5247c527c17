/* One channel add-in library of ours: FreeRDP on this platform ships its channels only built into
 * libfreerdp-client3, so each library exports the entries FreeRDP looks up and forwards to the built-in ones.
 * Built once per channel with ADDIN_NAME, ADDIN_SYMBOL, ADDIN_SUBSYSTEM (or none) and ADDIN_KIND: 1 static
 * channel, 2 dynamic channel, 3 both (a channel FreeRDP has in both forms, such as rdpsnd), 4 sound output. */
#include <stddef.h>

#include <freerdp/addin.h>
#include <freerdp/client/channels.h>

#define EXPORT __attribute__((visibility("default")))
#define CAT_(a, b) a##b
#define CAT(a, b) CAT_(a, b)

#ifndef ADDIN_SUBSYSTEM
#define ADDIN_SUBSYSTEM NULL
#endif

/* The built-in entry of one form: the flags pick the static (VirtualChannelEntryEx) or the dynamic one. */
static void* builtin(DWORD flags) {
    return (void*)freerdp_channels_load_static_addin_entry(ADDIN_NAME, ADDIN_SUBSYSTEM, NULL, flags);
}

#if ADDIN_KIND == 1 || ADDIN_KIND == 3 /* static channel, VirtualChannelEntryEx(entry points, init handle) */
typedef int (*static_entry_fn)(void*, void*);
static int forward_static(void* points, void* handle) {
    static_entry_fn fn = (static_entry_fn)builtin(FREERDP_ADDIN_CHANNEL_STATIC | FREERDP_ADDIN_CHANNEL_ENTRYEX);
    return fn ? fn(points, handle) : 0;
}
EXPORT int VirtualChannelEntryEx(void* points, void* handle) { return forward_static(points, handle); }
EXPORT int CAT(ADDIN_SYMBOL, _VirtualChannelEntryEx)(void* points, void* handle) {
    return forward_static(points, handle);
}
#endif

#if ADDIN_KIND == 2 || ADDIN_KIND == 3 /* dynamic channel, DVCPluginEntry(entry points) */
typedef unsigned (*dynamic_entry_fn)(void*);
static unsigned forward_dynamic(void* points) {
    dynamic_entry_fn fn = (dynamic_entry_fn)builtin(FREERDP_ADDIN_CHANNEL_DYNAMIC);
    return fn ? fn(points) : 1; /* ERROR_INVALID_FUNCTION */
}
EXPORT unsigned DVCPluginEntry(void* points) { return forward_dynamic(points); }
EXPORT unsigned CAT(ADDIN_SYMBOL, _DVCPluginEntry)(void* points) { return forward_dynamic(points); }
#endif

#if ADDIN_KIND == 4 /* sound output, freerdp_rdpsnd_client_subsystem_entry(entry points); ADDIN_SYMBOL names it */
typedef unsigned (*subsystem_entry_fn)(void*);
static unsigned forward_subsystem(void* points) {
    subsystem_entry_fn fn = (subsystem_entry_fn)builtin(0);
    return fn ? fn(points) : 1;
}
EXPORT unsigned freerdp_rdpsnd_client_subsystem_entry(void* points) { return forward_subsystem(points); }
EXPORT unsigned CAT(ADDIN_SYMBOL, _freerdp_rdpsnd_client_subsystem_entry)(void* points) {
    return forward_subsystem(points);
}
#endif
