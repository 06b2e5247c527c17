// The certificate trust store: pinned server certificates per host and port.
#pragma once

#include "app-window/main_window.h"

namespace tofu {
// Registers the handler that asks the user about new and changed certificates through the window.
void set_prompt_handler_for_window(WeakWindow window);
} // namespace tofu
