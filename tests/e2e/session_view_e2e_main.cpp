// Entry of the real-window test: no application object yet, the test makes it on its own display.
#include <gtest/gtest.h>

#include "support/gl_driver.h"

int main(int argc, char** argv) {
    keep_gl_driver_loaded();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
