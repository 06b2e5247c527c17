// Which changes of the desktop's clipboard the client announces to the server. The monitor sees the
// desktop's clipboard only when it polls, so it may notice a local copy after the server announced a newer
// copy of its own; and text written from the server shows up locally like a copy made there. Neither is
// announced: the newest copy wins on both sides, and nothing echoes back.
#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace rdp {

class ClipboardOrder {
  public:
    // The server announced a copy of its own. Until `server_copied` says what the desktop held then, a poll
    // decides nothing: what it read may be older than the server's copy.
    void server_copying();
    // ... while the desktop's clipboard held `local_now` (nullopt: no text). Whatever the monitor had not
    // announced by then is older than the server's copy.
    void server_copied(std::optional<std::string> local_now);
    // The server's text was written to the desktop's clipboard.
    void written_from_server(std::string text);
    // A poll found `current` on the desktop's clipboard: true when it is a local copy to announce.
    bool local_change(const std::string& current);

  private:
    std::mutex mutex_;
    int server_copies_pending_ = 0;
    std::string seen_;                            // what the desktop held at the last poll
    std::optional<std::string> at_server_copy_;   // what it held when the server last copied, until a poll
    std::optional<std::string> from_server_;      // written from the server, not yet seen by a poll
};

} // namespace rdp
