// One session thread per open tab: it owns the tab's FreeRDP instance from creation to release.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "rdp/connection_settings.h"
#include "rdp/engine_state.h"
#include "rdp/input_events.h"
#include "rdp/session_sink.h"
#include "stop_signal.h"

namespace rdp {

struct SessionParams {
    std::shared_ptr<EngineState> engine;
    // Hears of the session's frames, its connection and its end; its `ended` is the session's last call.
    std::shared_ptr<SessionSink> sink;
    InputReceiver input;
    std::string address;
    std::string port;
    std::string username;
    std::string password;
    bool clipboard = true;
    bool audio = true;
    bool adaptive = false;
    SecurityMode mode = SecurityMode::Auto;
    uint32_t tab_id = 0;
    StopFlag stop_flag;
};

// How long a connect may go without progress (TCP, TLS and NLA together; waits for the user excluded).
inline constexpr std::chrono::seconds kConnectBound{20};

// The body of the session thread.
void run_rdp_session(SessionParams params) noexcept;

} // namespace rdp
