// Clipboard redirection over the cliprdr channel: plain text both ways between the desktop clipboard
// and the server, with a monitor thread per connected channel that announces local changes.
#pragma once

#include <string>

#include "adapter.h"

namespace rdp {

// The clipboard channel connected: sets up its context, callbacks and monitor thread.
void cliprdr_connected(rdpContext* context, CliprdrClientContext* cliprdr);
// The session ends (or failed after the channel connected): the channel's monitor stops.
void deactivate_clipboard_for_cliprdr(CliprdrClientContext* cliprdr);

namespace clipboard {
// The channel's callbacks, exposed for tests that drive them with PDUs of their own.
UINT monitor_ready(CliprdrClientContext* context, const CLIPRDR_MONITOR_READY* pdu) noexcept;
UINT server_format_list(CliprdrClientContext* context, const CLIPRDR_FORMAT_LIST* pdu) noexcept;
UINT server_format_data_request(CliprdrClientContext* context, const CLIPRDR_FORMAT_DATA_REQUEST* pdu) noexcept;
UINT server_format_data_response(CliprdrClientContext* context, const CLIPRDR_FORMAT_DATA_RESPONSE* pdu) noexcept;
// How often the monitor polls the desktop clipboard (500 ms; tests may shorten it).
void set_monitor_interval_ms(int ms);
} // namespace clipboard

} // namespace rdp
