#include "security/trust_store.h"

namespace tofu {
void set_prompt_handler_for_window(WeakWindow) {}
} // namespace tofu
