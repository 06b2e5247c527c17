// The certificate trust store: decides, for each certificate a server presents, whether the session may go
// on, pinning certificates per host and port (trust on first use) and asking the user about any other.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "db/sqlite.h"
#include "security/known_hosts.h"
#include "stop_signal.h"

namespace tofu {

// What the user is asked about.
struct CertPrompt {
    std::string host;
    uint16_t port = 0;
    std::string fingerprint;
    std::string subject;  // "" when the certificate names none
    std::string issuer;   // "" when the certificate names none
    bool changed = false; // a different certificate is pinned for this host and port
    // The asking session's stop: a prompt still waiting when it is set ends at once as a refusal.
    StopFlag stop;
};

enum class TrustChoice : uint8_t { Reject = 0, AcceptOnce = 1, AcceptAndPin = 2 };

// Asks the user and waits for the answer; called on session threads, never on the UI thread.
using PromptHandler = std::function<TrustChoice(const CertPrompt&)>;

// FreeRDP's answers to its certificate callback.
inline constexpr uint32_t kRefuse = 0;
inline constexpr uint32_t kAcceptPinned = 1;
inline constexpr uint32_t kAcceptThisSession = 2;

inline constexpr const char* kStoreUnavailableText =
    "The certificate store is unavailable, so the server's identity could not be verified.";
// The text of a refused certificate: the host fills the braces.
inline constexpr const char* kNotTrustedText =
    "Connection cancelled: the certificate presented by {} was not trusted.";

enum class Decision { Accept, AskNew, AskChanged };

// Only a certificate equal to its pin passes unasked. Subject and issuer are chosen by whoever made the
// certificate, so a match on them says nothing about who presents it.
Decision decide(const std::optional<store::PinnedCertificate>& pinned, const std::string& fingerprint);

// One open "known_hosts.db" and the lock held for a whole decision, prompt included, so that the prompts of
// several sessions come one after another.
class TrustStore {
  public:
    // Never fails: a store that cannot be opened logs why and refuses every certificate.
    static std::unique_ptr<TrustStore> open_in(const std::filesystem::path& data_dir);
    // The same in the per-user data directory.
    static std::unique_ptr<TrustStore> open_default();

    TrustStore(const TrustStore&) = delete;
    TrustStore& operator=(const TrustStore&) = delete;

    bool available() const { return db_ != nullptr; }

    // FreeRDP's answer for the certificate; asks `ask` (when set) about new and changed ones. A refusal with
    // an explanation for the user writes it into `*rejection` (when not null) and leaves it alone otherwise.
    // `stop` (when set) is the asking session's, handed on to the prompt.
    uint32_t verify_or_pin(const std::string& host, uint16_t port, const std::string& fingerprint,
                           const std::string& subject, const std::string& issuer, const PromptHandler& ask,
                           std::string* rejection, StopFlag stop = nullptr) noexcept;

  private:
    explicit TrustStore(db::DbPtr db) : db_(std::move(db)) {}
    uint32_t decide_locked(const CertPrompt& presented, const PromptHandler& ask, std::string* rejection);

    // The store's lock, held for a whole decision. A session closed while it waits for its turn stops
    // waiting (false) instead of sitting behind another session's prompt.
    bool take_turn(const StopFlag& stop);
    void give_turn();

    std::mutex turn_mutex_;
    std::condition_variable turn_free_;
    bool busy_ = false;
    db::DbPtr db_;
};

// Registers the process's prompt handler. The first call wins; a later handler is dropped unused.
void set_prompt_handler(PromptHandler handler);

// The session engine's entry, from inside FreeRDP's certificate callback: the process's store (opened on
// first use, never retried) with the registered prompt handler. 0 refuse, 1 accept and pinned, 2 accept once.
uint32_t verify_or_pin(const std::string& host, uint16_t port, const std::string& fingerprint,
                       const std::string& subject, const std::string& issuer, std::string* rejection,
                       StopFlag stop = nullptr);

} // namespace tofu
