// What the user is told when FreeRDP ends a session: one table from FreeRDP's error codes (its last error,
// or the server's error info as a code of FreeRDP's error-info class) to a plain sentence, by whether the
// session was still connecting or already running.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace rdp {

// The text for one of FreeRDP's last-error codes when `freerdp_connect` failed.
std::string error_text_for_code(uint32_t code);
// The reason a running session ended, for the code that `ffi_get_session_end_code` gave.
std::string ended_session_text(uint32_t code);
// A connect that made no progress within `bound`.
std::string connect_timeout_text(std::chrono::seconds bound);

// What the connect got from the server before it failed (the adapter watches it).
struct ConnectProgress {
    bool tcp_connected = false;
    bool tls_established = false;
    uint64_t bytes_received = 0;
    std::vector<uint8_t> first_bytes; // the start of the server's answer to the connection request
};
// Whether the start of a server's first answer (the bytes so far) can be an X.224 Connection Confirm in a
// TPKT, which every RDP server answers a connection request with. Six bytes tell.
bool starts_like_connection_confirm(const uint8_t* bytes, size_t count);

// The text for a failed connect: FreeRDP's last error says how it failed, the progress what the server
// did, so that a peer that is no RDP server or that closed the connection is not reported as unreachable
// or as lacking a security protocol. Empty when the progress adds nothing to the code's own text.
std::string connect_progress_text(uint32_t code, const ConnectProgress& progress);

inline constexpr const char* kServerGoneDuringCertificateText =
    "The remote server closed the connection while its certificate was waiting for your answer.";

} // namespace rdp
