#include "rdp/session_errors.h"

#include <fmt/format.h>

namespace rdp {
namespace {

// Shared by the rows 0x00020005 and 0x0002000D, so a change of wording reaches both.
constexpr const char* kUnreachable =
    "Could not reach the remote server. Verify the address, port, and your network server status.";
constexpr const char* kSecure = "A secure connection could not be established. This may indicate a certificate "
                                "mismatch or an unsupported protocol version.";

// A null text: the code says nothing particular at that moment, and the generic text with the code applies.
struct ErrorText {
    uint32_t code;
    // Read by error_text_for_code; `ended` is read by ended_session_text.
    const char* connecting;
    const char* ended;
};

// Keep each code to one row: the search stops at the first match, so a second row for the same
// code would never be read. Row order has no other effect.
constexpr ErrorText kErrorTexts[] = {
    {0x00000000, "The connection ended normally or was cancelled.", "The remote server ended the session."},
    // The server's error info (FreeRDP's error-info class).
    {0x00010001, "An administrator or another program on the remote server ended the session.",
     "An administrator or another program on the remote server ended the session."},
    {0x00010002, "An administrator or another program on the remote server logged the user off.",
     "An administrator or another program on the remote server logged the user off."},
    {0x00010003, "The remote server ended the session because it was idle for too long.",
     "The remote server ended the session because it was idle for too long."},
    {0x00010004, "The remote server ended the session because its time limit was reached.",
     "The remote server ended the session because its time limit was reached."},
    {0x00010005, "Another connection to the remote server took over the session.",
     "Another connection to the remote server took over the session."},
    {0x00010006, "The remote server ran out of memory.", "The remote server ran out of memory."},
    {0x00010007, "The remote server refused the connection.", "The remote server refused the connection."},
    {0x00010009, "Access denied. Your account may not have permission to connect to this remote server.",
     "Access denied. Your account may not have permission to connect to this remote server."},
    {0x0001000B, "The session was disconnected on the remote server.",
     "The session was disconnected on the remote server."},
    {0x0001000C, "The user was logged off the remote server.", "The user was logged off the remote server."},
    {0x00011196, "The remote server closed the connection.", "The remote server closed the connection."},
    // FreeRDP's connect class.
    {0x00020005, kUnreachable, nullptr},
    {0x00020006,
     "The remote server did not respond. Please verify that the server is powered on, connected to the network, "
     "and that the address and port are correct.",
     nullptr},
    {0x00020009, "Authentication failed. Please check your username and password and try again.", nullptr},
    {0x0002000C,
     "The remote server does not offer the security protocol chosen for this connection. Choose another "
     "security protocol in the connection's settings.",
     nullptr},
    {0x0002000D, kUnreachable, "The network connection to the remote server was lost."},
    {0x0002000F, kSecure, nullptr},
    {0x00020010, kSecure, nullptr},
    {0x00020014, "Access denied. Your account may not have permission to connect to this remote server.", nullptr},
};

// The result points into the constant table, so it stays valid and must not be freed; null means
// the code has no row.
const ErrorText* find(uint32_t code) {
    for (const auto& row : kErrorTexts)
        if (row.code == code)
            return &row;
    return nullptr;
}

} // namespace

std::string error_text_for_code(uint32_t code) {
    // The second test matters because building a std::string from a null pointer is undefined
    // behaviour.
    if (const ErrorText* row = find(code); row && row->connecting)
        return row->connecting;
    // Eight padded hex digits match the way the table writes its codes: 0x2000B reads as
    // 0x0002000B.
    return fmt::format("Failed to connect to the remote server (Error Code: 0x{:08X}). Please verify your "
                       "network and server settings.",
                       code);
}

std::string ended_session_text(uint32_t code) {
    // For example, 0x0002000D gives the lost-connection text, while 0x00020009 has a row but a
    // null `ended`, so it falls through to the generic text.
    if (const ErrorText* row = find(code); row && row->ended)
        return row->ended;
    return fmt::format("The session ended unexpectedly (Error Code: 0x{:08X}).", code);
}

bool starts_like_connection_confirm(const uint8_t* b, size_t count) {
    // TPKT version 3 and its length (a confirm is 11 bytes, 19 with the negotiation's answer, a little more
    // with a server's extras), then X.224's length indicator (the rest of the TPKT) and the CC code.
    if ((count > 0 && b[0] != 0x03) || (count > 1 && b[1] != 0x00))
        return false;
    if (count < 4)
        return true;
    const unsigned length = unsigned(b[2]) << 8 | b[3];
    if (length < 11 || length > 64)
        return false;
    return (count < 5 || b[4] + 5u == length) && (count < 6 || (b[5] & 0xF0) == 0xD0);
}

namespace {

// How the connect could fail after the server was reached: its transport broke, the negotiation failed,
// or it made no progress.
bool reached_failure(uint32_t code) {
    return code == 0x0002000C || code == 0x0002000D || code == 0x00020006 || code == 0x0002000B;
}

} // namespace

std::string connect_progress_text(uint32_t code, const ConnectProgress& p) {
    if (!p.tcp_connected || !reached_failure(code))
        return {};
    if (p.bytes_received == 0)
        return code == 0x0002000B
                   ? std::string() // nothing was said at all: the bound's own text
                   : "The remote server closed the connection before it answered. It may not be "
                     "an RDP server, or it may not accept connections from this computer.";
    if (p.first_bytes.size() < 6 ||
        !starts_like_connection_confirm(p.first_bytes.data(), p.first_bytes.size()))
        return "The remote server answered in a way that is not RDP. Verify the address and port: they may "
               "belong to another kind of service.";
    if (code == 0x0002000D)
        return "The remote server closed the connection while it was being set up.";
    return {};
}

std::string connect_timeout_text(std::chrono::seconds bound) {
    // The number is the count of whole seconds: a bound of 20 s reads "within 20 seconds".
    return fmt::format("The remote server did not answer within {} seconds. Please verify that the server is "
                       "powered on, connected to the network, and that the address and port are correct.",
                       bound.count());
}

} // namespace rdp
