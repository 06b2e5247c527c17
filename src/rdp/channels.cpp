/*
 * Keeps the table of a session's channels and walks it for loading, for channel events and for
 * teardown. Loading turns each row's `wanted` setting into an on or off step and hands the whole
 * list to the adapter in one call. An event goes to the rows that list its name, and a teardown
 * step to the rows that have a teardown function. A row's place in the table therefore fixes its
 * turn in each of these walks.
 */
#include "rdp/channels.h"

#include <cstring>
#include <vector>

#include "rdp/session_context.h"

namespace rdp {

// Device redirection (rdpdr): served by FreeRDP alone, and on whenever sound is (pre_connect).
constinit const Channel kDevicesChannel{"devices",
                                        {},
                                        &ChannelSettings::device_redirection,
                                        {"rdpdr_on", 0, "rdpdr", 0, nullptr, nullptr},
                                        nullptr,
                                        nullptr,
                                        nullptr};

// The dynamic-channel transport (drdynvc) that display control, graphics and dynamic sound travel in.
constinit const Channel kDynamicChannels{
    "dynamic channels", {}, nullptr, {nullptr, 0, "drdynvc", 1, nullptr, nullptr}, nullptr, nullptr, nullptr};

namespace {

// The order of loading, of event handling and of each teardown step.
constexpr std::array<const Channel*, 6> kChannels{&kDevicesChannel, &kClipboardChannel, &kDisplayChannel,
                                                  &kSoundChannel,   &kDynamicChannels,  &kGraphicsChannel};

bool answers(const Channel& channel, const char* name) {
    for (const char* event : channel.events)
        if (event && std::strcmp(event, name) == 0)
            return true;
    return false;
}

} // namespace

int load_bundled_channels(rdpContext* context, const ChannelSettings& settings) {
    std::vector<ffi_channel_step> steps;
    steps.reserve(kChannels.size());
    for (const Channel* channel : kChannels) {
        ffi_channel_step step = channel->load;
        // The step is a copy, since the rows are const. The null test comes first, so the member
        // pointer is only followed when there is one; a row without it, such as the
        // dynamic-channel transport, is always on.
        step.on = !channel->wanted || settings.*channel->wanted ? 1 : 0;
        steps.push_back(step);
    }
    return ffi_load_bundled_channels(context, steps.data(), steps.size());
}

void channel_event(rdpContext* context, const char* name, void* iface, int connected) noexcept {
    if (!context || !name)
        return;
    auto* session = static_cast<SessionContext*>(ffi_context_get_user(context));
    for (const Channel* channel : kChannels) {
        if (!answers(*channel, name))
            continue;
        // A row can answer the name and still have no handler for this direction: the clipboard
        // row has no `disconnected`, so its disconnect event ends here.
        if (auto handler = connected ? channel->connected : channel->disconnected)
            handler(context, session, iface);
    }
}

void run_teardown(SessionContext& session, Teardown step) noexcept {
    for (const Channel* channel : kChannels)
        if (channel->teardown)
            channel->teardown(session, step);
}

} // namespace rdp
