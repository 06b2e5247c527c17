#include "support/gl_driver.h"

#include <dlfcn.h>

void keep_gl_driver_loaded() {
    // Under Xvfb Mesa draws with its software driver; the handle is kept for the life of the process.
    static void* const driver =
        dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE | RTLD_GLOBAL);
    (void)driver;
}
