// The local keyboard's lock keys, which the remote desktop's are kept in step with.
#pragma once

#include <optional>

struct LockKeys {
    bool num = false;
    bool caps = false;
    bool scroll = false;
    bool operator==(const LockKeys&) const = default;
};

// Read from the X display's keyboard indicators under X11. None where the platform does not tell them:
// a Wayland client learns the locks only with its key events, and the offscreen platform has no keyboard.
std::optional<LockKeys> read_local_lock_keys();
