#include "security/trust_store.h"

namespace tofu {
void set_prompt_handler_for_window(WeakWindow) {}

// Accepts for this session only until the pinned store is in place.
uint32_t verify_or_pin(const std::string&, uint16_t, const std::string&, const std::string&, const std::string&,
                       std::string*) {
    return 2;
}
} // namespace tofu
