// The controller's way onto the UI thread: session threads and loaders hand their news to it as closures.
#pragma once

#include <functional>

// Runs `fn` on the UI thread's event loop. Safe from any thread; dropped when no event loop exists.
void post_to_ui(std::function<void()> fn);
