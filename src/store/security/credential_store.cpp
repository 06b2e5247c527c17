// An in-memory credential entry: what is set lives until the entry object goes away.
#include "security/credential_store.h"

#include "log.h"
#include "security/vault.h"

namespace credentials {

// Keeps one optional password per Entry and wipes its characters before they are replaced, deleted
// or destroyed. The free functions build an Entry from the service name and the account of an id,
// use it for one operation and let the destructor clean up.
Entry::~Entry() {
    if (password_)
        vault::wipe(*password_);
}

std::optional<StoreError> Entry::set_password(const std::string& password) {
    // Assigning a new string may free or only partly overwrite the old buffer, so the old
    // characters are wiped first.
    if (password_)
        vault::wipe(*password_);
    password_ = password;
    return std::nullopt;
}

std::optional<StoreError> Entry::get_password(std::string& out) const {
    if (!password_)
        return StoreError{true, kNoEntryText};
    out = *password_;
    return std::nullopt;
}

std::optional<StoreError> Entry::delete_credential() {
    if (!password_)
        return StoreError{true, kNoEntryText};
    // Must precede reset, which releases the string without erasing it.
    vault::wipe(*password_);
    password_.reset();
    return std::nullopt;
}

std::string account_for(int id) {
    return "rdp_server_" + std::to_string(id);
}

std::optional<StoreError> save_password(int id, const std::string& password) {
    Entry entry(kService, account_for(id));
    return entry.set_password(password);
}

std::optional<StoreError> get_password(int id, std::string& out) {
    Entry entry(kService, account_for(id));
    return entry.get_password(out);
}

void delete_password(int id) {
    Entry entry(kService, account_for(id));
    if (auto error = entry.delete_credential())
        LOG_WARN(targets::security, "Failed to delete credential from keyring: {}", error->text);
}

} // namespace credentials
