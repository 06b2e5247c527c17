// The engine's registries keyed by tab or instance (instances, display-control and clipboard
// contexts, requested sizes) and the display-control path that makes the remote desktop follow the view.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "adapter.h"

namespace rdp {

// Also attaches a display-control context whose channel connected before the instance was registered.
void register_instance(uint32_t tab_id, freerdp* instance);
// Drops such an early context (the connection failed).
void forget_early_disp_context(freerdp* instance);
void unregister_instance(uint32_t tab_id);
std::optional<uint32_t> get_tab_id_for_instance(freerdp* instance);

void set_desired_size(uint32_t tab_id, uint32_t width, uint32_t height);
std::optional<std::pair<uint32_t, uint32_t>> get_desired_size(uint32_t tab_id);
std::optional<DispClientContext*> get_disp_context(uint32_t tab_id);
// Forgets the tab's display-control context, then its desired size.
void unregister_disp_context(uint32_t tab_id);

void register_cliprdr_context(freerdp* instance, CliprdrClientContext* context);
std::optional<CliprdrClientContext*> get_cliprdr_context_for_instance(freerdp* instance);
void remove_cliprdr_context_for_instance(freerdp* instance);
// Removes the clipboard context of the tab's registered instance; nothing once the instance is gone.
void unregister_cliprdr_context(uint32_t tab_id);

// FreeRDP's display-control channel connected (possibly on a channel thread).
void disp_connected(rdpContext* context, DispClientContext* disp) noexcept;

} // namespace rdp
