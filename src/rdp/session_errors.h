// What the user is told when FreeRDP ends a session: one table from FreeRDP's error codes (its last error,
// or the server's error info as a code of FreeRDP's error-info class) to a plain sentence, by whether the
// session was still connecting or already running.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace rdp {

// The text for one of FreeRDP's last-error codes when `freerdp_connect` failed.
std::string error_text_for_code(uint32_t code);
// The reason a running session ended, for the code that `ffi_get_session_end_code` gave.
std::string ended_session_text(uint32_t code);
// A connect that made no progress within `bound`.
std::string connect_timeout_text(std::chrono::seconds bound);

} // namespace rdp
