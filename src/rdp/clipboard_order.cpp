#include "rdp/clipboard_order.h"

#include <utility>

namespace rdp {

void ClipboardOrder::server_copying() {
    std::lock_guard lock(mutex_);
    ++server_copies_pending_;
}

void ClipboardOrder::server_copied(std::optional<std::string> local_now) {
    std::lock_guard lock(mutex_);
    if (server_copies_pending_ > 0)
        --server_copies_pending_;
    at_server_copy_ = std::move(local_now).value_or(std::string());
}

void ClipboardOrder::written_from_server(std::string text) {
    std::lock_guard lock(mutex_);
    from_server_ = std::move(text);
}

bool ClipboardOrder::local_change(const std::string& current) {
    std::lock_guard lock(mutex_);
    if (server_copies_pending_ > 0)
        return false; // the next poll decides, once it is known what the server's copy came after
    // A local text the server's copy came after counts as seen: announcing it now would replace the newer
    // copy on the server.
    if (at_server_copy_)
        seen_ = *std::exchange(at_server_copy_, std::nullopt);
    if (current == seen_)
        return false;
    seen_ = current;
    if (from_server_ && *from_server_ == current) {
        // The server's own text showing up locally: not announced back.
        from_server_.reset();
        return false;
    }
    return true;
}

} // namespace rdp
