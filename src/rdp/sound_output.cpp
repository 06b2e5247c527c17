#include "rdp/sound_output.h"

#include <chrono>
#include <memory>
#include <pulse/context.h>
#include <pulse/mainloop.h>

#include "rdp/channels.h"

namespace rdp {

// Some servers play sound only on the static channel (xrdp), others on the dynamic one: both forms are
// offered with the same output, as FreeRDP's own client does, and the server uses the one it speaks. The
// output is the one the session chose (set_redirection_settings), else pulse.
constinit const Channel kSoundChannel{"sound",
                                      {},
                                      &ChannelSettings::audio_playback,
                                      {"audio_on", 0, "rdpsnd", 0, "pulse", "rdpsnd"},
                                      nullptr,
                                      nullptr,
                                      nullptr};

namespace {
struct MainloopFree {
    void operator()(pa_mainloop* m) const { pa_mainloop_free(m); }
};
struct ContextUnref {
    void operator()(pa_context* c) const {
        pa_context_disconnect(c);
        pa_context_unref(c);
    }
};
using MainloopPtr = std::unique_ptr<pa_mainloop, MainloopFree>;
using ContextPtr = std::unique_ptr<pa_context, ContextUnref>;

// A local server answers at once; the bound only matters for a remote one named in PULSE_SERVER.
constexpr auto kConnectBound = std::chrono::seconds(2);
} // namespace

bool sound_server_reachable() {
    MainloopPtr loop(pa_mainloop_new());
    if (!loop)
        return false;
    ContextPtr context(pa_context_new(pa_mainloop_get_api(loop.get()), "NorvakRDP"));
    if (!context)
        return false;
    // The same lookup FreeRDP's output makes: PULSE_SERVER, the session's server, or one started for it.
    if (pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + kConnectBound;
    while (std::chrono::steady_clock::now() < deadline) {
        switch (pa_context_get_state(context.get())) {
        case PA_CONTEXT_READY:
            return true;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            return false;
        default:
            break;
        }
        if (pa_mainloop_prepare(loop.get(), 100 * 1000) < 0 || pa_mainloop_poll(loop.get()) < 0 ||
            pa_mainloop_dispatch(loop.get()) < 0)
            return false;
    }
    return false;
}

} // namespace rdp
