/* Loaded into the program (LD_PRELOAD) by the test of a decoder that never returns: once the file named in
 * NORVAK_TEST_STUCK_DECODER exists, libavcodec has no picture to give any more, and FreeRDP's decoder, which
 * asks until it gets one, spins in the graphics channel's thread for good: as it did after the lost pictures
 * of a broken stream. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

int avcodec_receive_frame(void* context, void* frame) {
    static int (*real)(void*, void*);
    if (!real)
        *(void**)&real = dlsym(RTLD_NEXT, "avcodec_receive_frame");
    const char* trigger = getenv("NORVAK_TEST_STUCK_DECODER");
    if (!real || (trigger && access(trigger, F_OK) == 0))
        return -EAGAIN; /* AVERROR(EAGAIN) */
    return real(context, frame);
}
