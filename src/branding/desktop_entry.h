// The desktop entry and icon in the XDG data home.
#pragma once

namespace branding {
// Installs or refreshes the entry and the icon; failures are logged at DEBUG and never stop start-up.
void ensure_desktop_entry();
} // namespace branding
