// The sound channel (rdpsnd, static and dynamic; its row is kSoundChannel) and where a session's sound goes:
// the desktop's PulseAudio server when one takes connections.
#pragma once

namespace rdp {

// True when a PulseAudio server accepts a connection within a short bound. FreeRDP's pulse output fails
// the whole connection when it cannot reach one, so a session without it drops its sound instead.
bool sound_server_reachable();

} // namespace rdp
