#include "rdp/addins.h"

#include <mutex>
#include <openssl/provider.h>

#include "adapter.h"
#include "log.h"
#include "text.h"

namespace rdp {

void init_bundled_addins(const std::string& directory) {
    // A zero byte would cut the directory somewhere else than the user meant: store nothing.
    if (directory.find('\0') != std::string::npos)
        return;
    const std::string path = text::utf8_lossy(directory);
    ffi_set_addin_path(path.c_str());
    (void)ffi_register_bundled_addin_provider();
    LOG_INFO(targets::rdp_ffi, "FreeRDP addin provider registered, path: {}", path);
}

void ensure_crypto_providers() {
    static std::once_flag once;
    // Loaded for the life of the process; the handles are kept so that what they hold stays ours.
    static OSSL_PROVIDER* legacy = nullptr;
    static OSSL_PROVIDER* fallback = nullptr;
    std::call_once(once, [] {
        // Loading any provider explicitly stops the default one from loading by itself: load both.
        if (!(legacy = OSSL_PROVIDER_load(nullptr, "legacy")))
            LOG_WARN(targets::rdp_ffi, "Could not load the OpenSSL legacy provider: NTLM may not work");
        if (!(fallback = OSSL_PROVIDER_load(nullptr, "default")))
            LOG_WARN(targets::rdp_ffi, "Could not load the OpenSSL default provider");
    });
}

} // namespace rdp
