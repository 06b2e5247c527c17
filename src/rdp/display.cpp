/*
 * Matches a tab's display-control channel with the size last requested for it and sends that size
 * to the server. The channel and the instance registration can come in either order, so a context
 * whose tab is still unknown waits under its instance pointer until register_instance claims it. A
 * resize likewise waits in DESIRED_SIZE until the channel connects. The maps live in EngineState
 * and each has its own mutex, because controller and channel threads may meet here. Teardown drops
 * whatever is left.
 */
#include "rdp/display.h"

#include "log.h"
#include "rdp/channels.h"
#include "rdp/engine_state.h"
#include "rdp/session_context.h"

namespace rdp {

namespace {
// Both arrival orders end here, from disp_connected when the tab is known and from
// register_instance when it was not. It mirrors request_desktop_size, which stores the size before
// it looks for the context. With both writes ahead of both reads, at least one side sees the
// other's value; if both do, the layout is sent twice.
void attach_disp_context(EngineState& state, uint32_t tab, DispClientContext* disp) {
    {
        auto& r = state.display.DISP_CONTEXTS;
        std::lock_guard lock(r.mutex);
        r.map[tab] = disp;
    }
    // Registered before the size is read: a resize handled meanwhile is sent by one side or the other.
    if (auto size = get_desired_size(state, tab)) {
        const uint32_t status = ffi_disp_send_monitor_layout(disp, size->first, size->second);
        LOG_INFO(targets::rdp_ffi, "disp: channel connected (tab {}), applied pending size {}x{} (send status={})",
                 tab, size->first, size->second, status);
    } else {
        LOG_INFO(targets::rdp_ffi, "disp: channel connected (tab {}), no pending size yet", tab);
    }
}
} // namespace

void register_instance(EngineState& state, uint32_t tab_id, freerdp* instance) {
    {
        auto& r = state.instance_map;
        std::lock_guard lock(r.mutex);
        r.map[tab_id] = instance;
    }
    // The instance lock must be released by now. disp_connected takes the early-context lock first
    // and the instance lock inside it, so nesting them the other way round here could deadlock.
    DispClientContext* early = nullptr;
    {
        auto& r = state.display.early_disp_contexts;
        std::lock_guard lock(r.mutex);
        if (auto it = r.map.find(instance); it != r.map.end()) {
            early = it->second;
            // Taking the entry out while still locked means an early context is attached only
            // once.
            r.map.erase(it);
        }
    }
    if (early)
        attach_disp_context(state, tab_id, early);
}

void forget_early_disp_context(EngineState& state, freerdp* instance) {
    auto& r = state.display.early_disp_contexts;
    std::lock_guard lock(r.mutex);
    r.map.erase(instance);
}

void unregister_instance(EngineState& state, uint32_t tab_id) {
    auto& r = state.instance_map;
    std::lock_guard lock(r.mutex);
    r.map.erase(tab_id);
}

// The map is keyed by tab, so the reverse lookup scans it, comparing instance pointers.
std::optional<uint32_t> get_tab_id_for_instance(EngineState& state, freerdp* instance) {
    auto& r = state.instance_map;
    std::lock_guard lock(r.mutex);
    for (const auto& [tab, registered] : r.map)
        if (registered == instance)
            return tab;
    return std::nullopt;
}

void set_desired_size(EngineState& state, uint32_t tab_id, uint32_t width, uint32_t height) {
    auto& r = state.display.DESIRED_SIZE;
    std::lock_guard lock(r.mutex);
    r.map[tab_id] = {width, height};
}

std::optional<std::pair<uint32_t, uint32_t>> get_desired_size(EngineState& state, uint32_t tab_id) {
    auto& r = state.display.DESIRED_SIZE;
    std::lock_guard lock(r.mutex);
    auto it = r.map.find(tab_id);
    if (it == r.map.end())
        return std::nullopt;
    return it->second;
}

// The lock covers the lookup only. The returned pointer is not owned and is used after the lock is
// released.
std::optional<DispClientContext*> get_disp_context(EngineState& state, uint32_t tab_id) {
    auto& r = state.display.DISP_CONTEXTS;
    std::lock_guard lock(r.mutex);
    auto it = r.map.find(tab_id);
    if (it == r.map.end())
        return std::nullopt;
    return it->second;
}

void unregister_disp_context(EngineState& state, uint32_t tab_id) {
    {
        auto& r = state.display.DISP_CONTEXTS;
        std::lock_guard lock(r.mutex);
        r.map.erase(tab_id);
    }
    auto& r = state.display.DESIRED_SIZE;
    std::lock_guard lock(r.mutex);
    r.map.erase(tab_id);
}

// Exceptions are swallowed because one leaving a noexcept function would terminate the process.
void disp_connected(SessionContext& session, DispClientContext* disp) noexcept {
    try {
        if (!disp || !session.engine)
            return;
        EngineState& state = *session.engine;
        freerdp* instance = session.instance;
        std::optional<uint32_t> tab;
        {
            // The channel can connect before freerdp_connect returns: such a context waits for the session's
            // registration. The lookup and the store happen under this one lock (taken before the instance
            // registry's), and register_instance looks here only after it has inserted the instance, so
            // either side finds the other.
            auto& r = state.display.early_disp_contexts;
            std::lock_guard lock(r.mutex);
            tab = get_tab_id_for_instance(state, instance);
            if (!tab) {
                r.map[instance] = disp;
                return;
            }
        }
        // Runs with the early-context lock released, so the network send does not hold up other
        // sessions' registrations.
        attach_disp_context(state, *tab, disp);
    } catch (...) {
    }
}

void request_desktop_size(EngineState& state, uint32_t tab_id, uint32_t width, uint32_t height) {
    // Must come before the context lookup: in the opposite order, a channel connecting in between
    // would find no size, and this call no channel, so nothing would be sent.
    set_desired_size(state, tab_id, width, height);
    if (auto disp = get_disp_context(state, tab_id)) {
        const uint32_t status = ffi_disp_send_monitor_layout(*disp, width, height);
        LOG_INFO(targets::rdp_client, "disp: requested desktop resize to {}x{} (tab {}, send status={})",
                 width, height, tab_id, status);
    } else {
        LOG_INFO(targets::rdp_client,
                 "disp: resize to {}x{} deferred — display-control channel not connected yet (tab {})", width,
                 height, tab_id);
    }
}

void server_desktop_resized(SessionContext& session, uint32_t width, uint32_t height) noexcept {
    try {
        if (!session.engine)
            return;
        EngineState& state = *session.engine;
        const auto desired = get_desired_size(state, session.tab_id);
        // No recorded request means there is nothing to insist on, and a matching size ends the
        // exchange.
        if (!desired || *desired == std::pair(width, height))
            return;
        // Without the channel the size goes out when it connects.
        const auto disp = get_disp_context(state, session.tab_id);
        if (!disp)
            return;
        // Packs both sides into one value so that a single atomic exchange can compare and replace
        // them: 1920x1080 becomes 0x0000078000000438.
        const uint64_t key = (uint64_t(desired->first) << 32) | desired->second;
        // Stops an endless exchange with a server that keeps its own size. If 1600x900 is wanted
        // and the server reports 1024x768, the first report sends the layout again and later ones
        // return here. A new request for 1280x720 gives another key and so one more try. Only the
        // latest key is remembered.
        if (session.layout_asked_again.exchange(key) == key)
            return;
        const uint32_t status = ffi_disp_send_monitor_layout(*disp, desired->first, desired->second);
        LOG_INFO(targets::rdp_ffi, "disp: server desktop {}x{} is not the requested {}x{}, asked again (tab {}, "
                 "send status={})", width, height, desired->first, desired->second, session.tab_id, status);
    } catch (...) {
    }
}

namespace {

void display_connected(rdpContext*, SessionContext* session, void* disp) noexcept {
    if (session)
        disp_connected(*session, static_cast<DispClientContext*>(disp));
}

// Early contexts are keyed by instance and attached ones by tab, so they are dropped at different
// steps. Erasing an absent key does nothing, so a step is harmless when its entry never existed.
void display_teardown(SessionContext& session, Teardown step) noexcept {
    try {
        if (!session.engine)
            return;
        switch (step) {
        case Teardown::ConnectFailed:
        case Teardown::Disconnected:
            // A channel that connected before the instance was registered, and never was.
            forget_early_disp_context(*session.engine, session.instance);
            break;
        case Teardown::InstanceGone:
            unregister_disp_context(*session.engine, session.tab_id);
            break;
        // Nothing to release at this step; claiming an early context is the work of
        // register_instance.
        case Teardown::InstanceRegistered:
            break;
        }
    } catch (...) {
    }
}

} // namespace

// Ties the channel's names and its setting to the two hooks above. constinit makes the table a
// compile-time constant, so it is ready before any dynamic initialisation runs.
constinit const Channel kDisplayChannel{"display control",
                                        {"Microsoft::Windows::RDS::DisplayControl", "disp"},
                                        &ChannelSettings::display_control,
                                        {nullptr, 0, nullptr, 0, nullptr, "disp"},
                                        display_connected,
                                        nullptr,
                                        display_teardown};

} // namespace rdp
