// Mesa unloads its GL driver when the last context goes, before the leak check at exit, which then cannot
// name the driver's own allocations (tests/lsan_suppressions.txt). Tests with a real window keep it loaded.
#pragma once

void keep_gl_driver_loaded();
