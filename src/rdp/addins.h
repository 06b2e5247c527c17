// The channel add-in directory handed to the adapter, and the crypto set-up FreeRDP needs.
#pragma once

#include <string>

namespace rdp {
// Start-up, before any session: stores the directory in the adapter and registers its add-in provider.
void init_bundled_addins(const std::string& directory);
// Loads OpenSSL's legacy and default providers once: NTLM needs MD4 and standard RDP security RC4.
void ensure_crypto_providers();
} // namespace rdp
