// What a session tells the floor above the engine, through an interface the engine owns: a frame is ready,
// the session connected, the session ended (and why), and a server certificate the user may have to judge.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "rdp/frame_slot.h"
#include "stop_signal.h"

namespace rdp {

// How a session ended, with what the user is to be told.
struct SessionEnd {
    enum class Kind {
        InitFailed,      // FreeRDP's instance or context could not be made
        SettingsRefused, // the connection's values were refused; `text` says why
        ConnectFailed,   // the connect failed or made no progress; `text` is the user's text
        Cancelled,       // the tab was closed while it connected
        Closed,          // the tab was closed
        Ended,           // the server or the network ended a running session; `text` is the reason
    };
    Kind kind = Kind::Closed;
    std::string text;
};

// A server certificate as it is put to the trust store: texts already read as UTF-8.
struct CertificateQuestion {
    std::string host;
    uint16_t port = 0;
    std::string fingerprint;
    std::string subject;
    std::string issuer;
};

struct CertificateAnswer {
    uint32_t answer = 0;   // FreeRDP's: 0 refuse, 1 accept and pinned, 2 accept for this session
    std::string rejection; // when refused with an explanation for the user
};

// Called on the engine's threads (the session thread; frame_ready also on a channel thread). An
// implementation hands the news to its own thread and returns at once, except ask_certificate, which may
// wait for the user.
class SessionSink {
  public:
    virtual ~SessionSink() = default;

    // A frame waits in `slot`; called once per update, when no update for the slot was on its way.
    virtual void frame_ready(uint32_t tab_id, const std::shared_ptr<FrameSlot>& slot) = 0;
    // The connection is up and the session registered.
    virtual void connected(uint32_t tab_id) = 0;
    // The session's last call: its instance is freed and its registrations are gone. When FreeRDP does not
    // let go of the instance within a few seconds (a thread of its own that never stops), it comes earlier,
    // from another thread, and the session's resources stay with that thread.
    virtual void ended(uint32_t tab_id, const SessionEnd& end) = 0;
    // Blocks the session thread until decided; `cancel` set (the tab closed) makes it a refusal at once.
    virtual CertificateAnswer ask_certificate(uint32_t tab_id, const CertificateQuestion& question,
                                              const StopFlag& cancel) = 0;
};

} // namespace rdp
