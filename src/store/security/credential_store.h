// The credential store as the program uses it: an entry per connection that keeps its password only in
// memory, for the life of the entry object. The encrypted database column is what persists.
#pragma once

#include <optional>
#include <string>

#include "result.h"

namespace credentials {

inline constexpr const char* kService = "com.norvak.NorvakRDP";
inline constexpr const char* kNoEntryText = "No matching entry found in secure storage";

struct StoreError {
    bool no_entry = false; // the store has no entry for the account, as opposed to any other failure
    std::string text;
};

// One (service, account) entry.
class Entry {
  public:
    Entry(std::string service, std::string account)
        : service_(std::move(service)), account_(std::move(account)) {}
    ~Entry();
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

    std::optional<StoreError> set_password(const std::string& password);
    // The password, or the error (no_entry when nothing was set).
    std::optional<StoreError> get_password(std::string& out) const;
    std::optional<StoreError> delete_credential();

  private:
    std::string service_;
    std::string account_;
    std::optional<std::string> password_;
};

// "rdp_server_" and the id in decimal.
std::string account_for(int id);

std::optional<StoreError> save_password(int id, const std::string& password);
std::optional<StoreError> get_password(int id, std::string& out);
// Always succeeds; a failing delete is logged at WARN.
void delete_password(int id);

} // namespace credentials
