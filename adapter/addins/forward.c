/* One channel add-in library of ours: FreeRDP on this platform ships its channels only built into
 * libfreerdp-client3, so each library exports the entry FreeRDP looks up and forwards to the built-in one.
 * Built once per channel with ADDIN_NAME, ADDIN_SUBSYSTEM (or none), ADDIN_FLAGS and ADDIN_KIND. */
#include <stddef.h>

#include <freerdp/client/channels.h>

#define EXPORT __attribute__((visibility("default")))
#define CAT_(a, b) a##b
#define CAT(a, b) CAT_(a, b)

#ifndef ADDIN_SUBSYSTEM
#define ADDIN_SUBSYSTEM NULL
#endif

static void* builtin(void) {
    return (void*)freerdp_channels_load_static_addin_entry(ADDIN_NAME, ADDIN_SUBSYSTEM, NULL, ADDIN_FLAGS);
}

#if ADDIN_KIND == 1 /* static channel, VirtualChannelEntryEx(entry points, init handle) */
typedef int (*entry_fn)(void*, void*);
static int forward(void* points, void* handle) {
    entry_fn fn = (entry_fn)builtin();
    return fn ? fn(points, handle) : 0;
}
EXPORT int VirtualChannelEntryEx(void* points, void* handle) { return forward(points, handle); }
EXPORT int CAT(ADDIN_SYMBOL, _VirtualChannelEntryEx)(void* points, void* handle) { return forward(points, handle); }
#elif ADDIN_KIND == 2 /* dynamic channel, DVCPluginEntry(entry points) */
typedef unsigned (*entry_fn)(void*);
static unsigned forward(void* points) {
    entry_fn fn = (entry_fn)builtin();
    return fn ? fn(points) : 1; /* ERROR_INVALID_FUNCTION */
}
EXPORT unsigned DVCPluginEntry(void* points) { return forward(points); }
EXPORT unsigned CAT(ADDIN_SYMBOL, _DVCPluginEntry)(void* points) { return forward(points); }
#else /* channel subsystem, freerdp_<channel>_client_subsystem_entry(entry points) */
typedef unsigned (*entry_fn)(void*);
static unsigned forward(void* points) {
    entry_fn fn = (entry_fn)builtin();
    return fn ? fn(points) : 1;
}
EXPORT unsigned freerdp_rdpsnd_client_subsystem_entry(void* points) { return forward(points); }
EXPORT unsigned pulse_freerdp_rdpsnd_client_subsystem_entry(void* points) { return forward(points); }
#endif
