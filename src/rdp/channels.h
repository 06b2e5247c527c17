// A session's channels: one row per channel in one table (channels.cpp), each channel's code in a file of its
// own. A row says which connections load the channel (the channel policy; the adapter does the loading),
// which of FreeRDP's channel events it answers, and its part of the session's teardown. Adding a channel
// is a file with its entry points and its row, and a row in the table.
#pragma once

#include <array>

#include "adapter.h"

namespace rdp {

struct SessionContext;

// What a connection's settings ask for, read when its channels load.
struct ChannelSettings {
    bool device_redirection = false;
    bool redirect_clipboard = false;
    bool audio_playback = false;
    bool display_control = false;
    bool graphics_pipeline = false;
};

// The steps of a session's teardown, in the order the session thread runs them.
enum class Teardown {
    ConnectFailed,      // the connect failed: what its channels left meanwhile goes (nothing else runs)
    InstanceRegistered, // the session is over and its instance still registered
    InstanceGone,       // its instance is no longer registered
    Disconnected,       // FreeRDP has disconnected
};

struct Channel {
    const char* name;
    // The names of FreeRDP's channel events that are this channel's (null: none).
    std::array<const char*, 2> events;
    // The setting that asks for the channel; null: every connection loads it.
    bool ChannelSettings::*wanted;
    // How the adapter loads it (`on` is filled in from `wanted`).
    ffi_channel_step load;
    // The channel connected or disconnected, possibly on a channel thread. `session` is null for a context
    // that no session owns; `iface` is the channel's own interface.
    void (*connected)(rdpContext* context, SessionContext* session, void* iface) noexcept;
    void (*disconnected)(rdpContext* context, SessionContext* session, void* iface) noexcept;
    // Its part of each teardown step, on the session thread.
    void (*teardown)(SessionContext& session, Teardown step) noexcept;
};

// The rows, each defined in its channel's file (the devices, sound and dynamic-channel rows, which have no
// entry points, in channels.cpp).
extern const Channel kDevicesChannel;
extern const Channel kClipboardChannel;
extern const Channel kDisplayChannel;
extern const Channel kSoundChannel;
extern const Channel kDynamicChannels;
extern const Channel kGraphicsChannel;

// Loads what the settings ask for, in table order; how many static channels FreeRDP took.
int load_bundled_channels(rdpContext* context, const ChannelSettings& settings);
// The adapter's channel-event callback: the event goes to the rows that answer its name.
void channel_event(rdpContext* context, const char* name, void* iface, int connected) noexcept;
// One step of the session's teardown, row by row in table order.
void run_teardown(SessionContext& session, Teardown step) noexcept;

} // namespace rdp
