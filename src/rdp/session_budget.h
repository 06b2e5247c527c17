// Whether the process has the descriptors for one more session. FreeRDP does not survive an event it cannot
// make in the middle of a connect (it goes on with the handle it did not get), so a session that would not
// fit is not started at all.
#pragma once

#include <cstddef>

namespace rdp {

struct EngineState;

struct SessionRoom {
    bool fits = false;
    size_t limit = 0;       // the process's soft limit
    size_t per_session = 0; // what one session may come to hold
    size_t committed = 0;   // what the process holds, or may come to hold with the sessions it runs
};

// The most descriptors one session holds: its connection, channels, timers and events, and the pool of
// FreeRDP's H.264 colour conversion (a thread and its event per processor) for its desktop's surface.
size_t descriptors_per_session();

// Room for one more session beside those of `state` that have not ended. Sessions still starting have not
// opened all they will, so each running one counts with what it may come to hold.
SessionRoom room_for_session(EngineState& state);

} // namespace rdp
