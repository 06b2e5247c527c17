/* The FreeRDP adapter layer: plain C functions (prefix ffi_) over FreeRDP's structures. */
#ifndef NORVAK_ADAPTER_H
#define NORVAK_ADAPTER_H

#ifdef __cplusplus
extern "C" {
#endif

/* The adapter's version, for a link check until the layer grows. */
int ffi_adapter_version(void);

#ifdef __cplusplus
}
#endif

#endif
