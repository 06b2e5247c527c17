// Entry of the real-window test: no application object yet, the test makes it on its own display.
#include <dlfcn.h>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Mesa unloads its GL driver when the window's context goes, before the leak check at exit, which then
    // cannot name the driver's own allocations (tests/lsan_suppressions.txt). Kept loaded, they are named.
    (void)dlopen("libgallium_dri.so", RTLD_NOW | RTLD_NODELETE);
    (void)dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
