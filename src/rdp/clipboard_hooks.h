// The clipboard channel's entry points that the session engine calls.
#pragma once

#include "adapter.h"

namespace rdp {
// The clipboard channel connected: registers its context under the session's instance.
void cliprdr_connected(rdpContext* context, CliprdrClientContext* cliprdr) noexcept;
// The session ends or failed after the channel connected: ends what the channel runs.
void deactivate_clipboard_for_cliprdr(CliprdrClientContext* cliprdr) noexcept;
} // namespace rdp
