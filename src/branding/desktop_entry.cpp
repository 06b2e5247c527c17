#include "branding/desktop_entry.h"

namespace branding {
void ensure_desktop_entry() {}
} // namespace branding
