// The certificate trust store: pinned server certificates per host and port.
#pragma once

#include <cstdint>
#include <string>

#include "app-window/main_window.h"

namespace tofu {
// Registers the handler that asks the user about new and changed certificates through the window.
void set_prompt_handler_for_window(WeakWindow window);

// Decides on a server certificate: 0 refuse, 1 accept (pinned), 2 accept for this session only.
// A refusal with a text for the user puts it into `*rejection`.
uint32_t verify_or_pin(const std::string& host, uint16_t port, const std::string& fingerprint,
                       const std::string& subject, const std::string& issuer, std::string* rejection);
} // namespace tofu
