// The engine's instance registry and the display-control channel that makes the remote desktop follow the
// view: each tab's channel context and the size last asked for it.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "adapter.h"
#include "rdp/registry.h"

namespace rdp {

struct EngineState;
struct SessionContext;

struct DisplayRegistries {
    // Each tab's display-control context (not owned), from the channel's connection to the teardown.
    Registry<uint32_t, DispClientContext*> DISP_CONTEXTS;
    // The size last requested for each tab, from its first resize to the teardown.
    Registry<uint32_t, std::pair<uint32_t, uint32_t>> DESIRED_SIZE;
    // Contexts whose channel connected before their session registered its instance.
    Registry<freerdp*, DispClientContext*> early_disp_contexts;
};

// Also attaches a display-control context whose channel connected before the instance was registered.
void register_instance(EngineState& state, uint32_t tab_id, freerdp* instance);
// Drops such an early context (the connection failed).
void forget_early_disp_context(EngineState& state, freerdp* instance);
void unregister_instance(EngineState& state, uint32_t tab_id);
std::optional<uint32_t> get_tab_id_for_instance(EngineState& state, freerdp* instance);

void set_desired_size(EngineState& state, uint32_t tab_id, uint32_t width, uint32_t height);
std::optional<std::pair<uint32_t, uint32_t>> get_desired_size(EngineState& state, uint32_t tab_id);
std::optional<DispClientContext*> get_disp_context(EngineState& state, uint32_t tab_id);
// Forgets the tab's display-control context, then its desired size.
void unregister_disp_context(EngineState& state, uint32_t tab_id);

// FreeRDP's display-control channel of the session connected (possibly on a channel thread).
void disp_connected(SessionContext& session, DispClientContext* disp) noexcept;
// The view asked for a desktop size: sent at once when the tab's channel is connected, else when it connects.
void request_desktop_size(EngineState& state, uint32_t tab_id, uint32_t width, uint32_t height);
// The server's desktop took a new size. A server may start the desktop at the size of the connect after a
// layout sent meanwhile (xrdp, while its login runs): one that is not the size last asked for is asked for
// again, once for each size asked for.
void server_desktop_resized(SessionContext& session, uint32_t width, uint32_t height) noexcept;

} // namespace rdp
