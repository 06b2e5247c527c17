#include "rdp/session_budget.h"

#include <algorithm>
#include <mutex>
#include <unistd.h>

#include "descriptor_limit.h"
#include "rdp/engine_state.h"

namespace rdp {
namespace {

// Measured (the codec end-to-end tests print it): 11 descriptors for the connection, its channels, timers and
// events, whatever the codec; a connect holds fewer while it runs. The rest is for a sound output's
// connection to the sound server.
constexpr size_t kSessionDescriptors = 16;
// FreeRDP's colour-conversion pool of an H.264 surface: its queue and two events, and one thread per processor
// with an event of its own (measured: 18 on 15 processors).
constexpr size_t kPoolDescriptors = 3;

} // namespace

size_t descriptors_per_session() {
    // As FreeRDP counts them for its pools.
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    return kSessionDescriptors + kPoolDescriptors + size_t(processors > 0 ? processors : 1);
}

SessionRoom room_for_session(EngineState& state) {
    SessionRoom room;
    room.limit = descriptor_limit::current().soft;
    room.per_session = descriptors_per_session();
    size_t running = 0;
    {
        std::lock_guard lock(state.INPUT_CHANNELS.mutex);
        running = state.INPUT_CHANNELS.senders.size();
    }
    const size_t open = descriptor_limit::open_now();
    // What the process holds besides its sessions, learnt whenever none runs.
    if (running == 0)
        state.descriptors_without_sessions.store(open);
    room.committed = std::max(open, state.descriptors_without_sessions.load() + running * room.per_session);
    room.fits = room.committed + room.per_session <= room.limit;
    return room;
}

} // namespace rdp
