// Clipboard redirection over the cliprdr channel: plain text both ways between the desktop clipboard
// and the server, with a monitor thread per connected channel that announces local changes.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "adapter.h"
#include "rdp/registry.h"

namespace rdp {

struct EngineState;
struct SessionContext;
// Whether a connected channel's monitor goes on.
class MonitorSwitch;

struct ClipboardRegistries {
    // Each FreeRDP instance's clipboard context (not owned), from the channel's connection to the teardown.
    Registry<freerdp*, CliprdrClientContext*> CLIPRDR_CONTEXTS;
    // Each connected channel's `active` flag, until the channel is deactivated.
    Registry<CliprdrClientContext*, std::shared_ptr<MonitorSwitch>> CLIPBOARD_ACTIVE_STATES;
};

// The session's clipboard channel connected: sets up its context, callbacks and monitor thread.
void cliprdr_connected(SessionContext& session, CliprdrClientContext* cliprdr);
// The session ends (or failed after the channel connected): the channel's monitor stops.
void deactivate_clipboard_for_cliprdr(EngineState& state, CliprdrClientContext* cliprdr);

void register_cliprdr_context(EngineState& state, freerdp* instance, CliprdrClientContext* context);
std::optional<CliprdrClientContext*> get_cliprdr_context_for_instance(EngineState& state, freerdp* instance);
void remove_cliprdr_context_for_instance(EngineState& state, freerdp* instance);
// Removes the clipboard context of the tab's registered instance; nothing once the instance is gone.
void unregister_cliprdr_context(EngineState& state, uint32_t tab_id);

// Tells the server that the desktop clipboard holds text (the monitor saw it change).
void send_local_format_list(CliprdrClientContext* cliprdr);

namespace clipboard {
// How often the monitor polls the desktop clipboard (500 ms; tests may shorten it).
void set_monitor_interval_ms(int ms);
} // namespace clipboard

} // namespace rdp
