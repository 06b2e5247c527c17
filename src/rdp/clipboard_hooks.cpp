// Clipboard channel hooks as far as the engine needs them: the context is registered and unregistered;
// the text exchange itself hooks in here.
#include "rdp/clipboard_hooks.h"

#include "rdp/display.h"

namespace rdp {

void cliprdr_connected(rdpContext* context, CliprdrClientContext* cliprdr) noexcept {
    try {
        if (!context || !cliprdr)
            return;
        register_cliprdr_context(ffi_context_get_instance(context), cliprdr);
    } catch (...) {
    }
}

void deactivate_clipboard_for_cliprdr(CliprdrClientContext*) noexcept {}

} // namespace rdp
