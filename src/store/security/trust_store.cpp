// The certificate trust store: the decision for one presented certificate and the process-wide store.
#include "security/trust_store.h"

#include <atomic>
#include <exception>

#include "log.h"
#include "paths.h"

namespace tofu {
namespace {

// Decides whether a presented certificate is accepted by comparing it with the stored pin and
// asking the user when they do not match. verify_or_pin takes the store's single turn,
// decide_locked reads the pin, prompts and may write a new one, and the turn is then given back. A
// store that could not be opened is kept as an object without a database, and it refuses each
// request. The process-wide entry at the end joins one such store with the registered prompt
// handler.
void set_rejection(std::string* rejection, std::string text) {
    if (rejection)
        *rejection = std::move(text);
}

} // namespace

Decision decide(const std::optional<store::PinnedCertificate>& pinned, const std::string& fingerprint) {
    if (!pinned)
        return Decision::AskNew;
    if (pinned->fingerprint == fingerprint)
        return Decision::Accept;
    return Decision::AskChanged;
}

std::unique_ptr<TrustStore> TrustStore::open_in(const std::filesystem::path& data_dir) {
    auto opened = store::open_in(data_dir);
    if (!opened) {
        LOG_ERROR(targets::tofu, "TOFU: certificate store unavailable, every certificate will be refused: {}",
                  opened.error().describe());
        // The constructor is private, so make_unique cannot reach it. The null database is what
        // verify_or_pin later tests for.
        return std::unique_ptr<TrustStore>(new TrustStore(nullptr));
    }
    return std::unique_ptr<TrustStore>(new TrustStore(std::move(opened.value())));
}

std::unique_ptr<TrustStore> TrustStore::open_default() {
    auto dir = paths::app_data_dir();
    if (!dir) {
        LOG_ERROR(
            targets::tofu,
            "TOFU: certificate store unavailable, every certificate will be refused: no home directory");
        return std::unique_ptr<TrustStore>(new TrustStore(nullptr));
    }
    return open_in(*dir);
}

uint32_t TrustStore::verify_or_pin(const std::string& host, uint16_t port, const std::string& fingerprint,
                                   const std::string& subject, const std::string& issuer,
                                   const PromptHandler& ask, std::string* rejection, StopFlag stop) noexcept {
    // Runs under FreeRDP's C callback: nothing may escape, and a failure refuses the certificate.
    try {
        if (!db_) {
            LOG_WARN(targets::tofu,
                     "TOFU: refused certificate for {}:{}: the certificate store is unavailable", host, port);
            set_rejection(rejection, kStoreUnavailableText);
            return kRefuse;
        }
        if (!take_turn(stop)) {
            LOG_WARN(targets::tofu, "TOFU: certificate for {}:{} refused: its session was closed before an answer",
                     host, port);
            return kRefuse;
        }
        // Gives the turn back on every way out, a throwing prompt included. It is declared only
        // after take_turn succeeded, so a turn that was never taken is not released.
        struct Turn {
            TrustStore& store;
            ~Turn() { store.give_turn(); }
        } turn{*this};
        // The false is only a starting value for changed; decide_locked sets it on its own copy
        // once the pin has been compared.
        return decide_locked(CertPrompt{host, port, fingerprint, subject, issuer, false, std::move(stop)}, ask,
                             rejection);
    } catch (const std::exception& e) {
        LOG_ERROR(targets::tofu, "TOFU: certificate decision for {}:{} failed: {}", host, port, e.what());
    } catch (...) {
        LOG_ERROR(targets::tofu, "TOFU: certificate decision for {}:{} failed", host, port);
    }
    // Both handlers above fall through to here, so an exception ends as a refusal.
    return kRefuse;
}

bool TrustStore::take_turn(const StopFlag& stop) {
    // Registered before the lock is taken: stop() runs the canceller under the signal's own lock.
    StopSignal::Registration wake(stop, [this] {
        // Taking the mutex keeps the notification from falling between a waiter's test of the
        // condition and its going to sleep, where it would be lost.
        std::lock_guard lock(turn_mutex_);
        turn_free_.notify_all();
    });
    std::unique_lock lock(turn_mutex_);
    turn_free_.wait(lock, [&] { return !busy_ || (stop && stop->stopped()); });
    // A stop wins even when the turn is free at the same moment, and busy_ is then left untouched.
    if (stop && stop->stopped())
        return false;
    busy_ = true;
    return true;
}

void TrustStore::give_turn() {
    {
        std::lock_guard lock(turn_mutex_);
        busy_ = false;
    }
    // Wakes all waiters, because a single one might belong to a stopped session, which leaves
    // without taking the turn while the others sleep on.
    turn_free_.notify_all();
}

uint32_t TrustStore::decide_locked(const CertPrompt& presented, const PromptHandler& ask,
                                   std::string* rejection) {
    const std::string& host = presented.host;
    const uint16_t port = presented.port;
    // Read while holding the turn, so a session that waited sees the pin an earlier one wrote. If
    // two sessions meet the same new certificate and the first user answer is to pin it, the
    // second passes without a prompt.
    auto pinned = store::read_pin(db_.get(), host, port);
    if (!pinned)
        LOG_WARN(targets::tofu, "TOFU: could not read the pin for {}:{}: {}", host, port,
                 pinned.error().text);
    const Decision decision = decide(pinned ? pinned.value() : std::nullopt, presented.fingerprint);
    if (decision == Decision::Accept)
        return kAcceptPinned;

    CertPrompt prompt = presented;
    prompt.changed = decision == Decision::AskChanged;
    // Without a handler nobody can be asked, and the certificate is refused.
    const TrustChoice choice = ask ? ask(prompt) : TrustChoice::Reject;
    switch (choice) {
    case TrustChoice::AcceptOnce:
        LOG_INFO(targets::tofu, "TOFU: user accepted certificate for {}:{} for this session only", host,
                 port);
        // Nothing is written, so the next connection asks again.
        return kAcceptThisSession;
    case TrustChoice::AcceptAndPin:
        // The user's word stands for this session even when the pin cannot be written.
        if (auto st =
                store::pin(db_.get(), host, port, presented.fingerprint, presented.subject, presented.issuer);
            !st)
            LOG_WARN(targets::tofu, "TOFU: could not pin certificate for {}:{}: {}", host, port,
                     st.error().text);
        LOG_INFO(targets::tofu, "TOFU: user trusted {} certificate for {}:{} — pinned",
                 prompt.changed ? "changed" : "new", host, port);
        return kAcceptPinned;
    case TrustChoice::Reject:
        break;
    }
    if (prompt.stop && prompt.stop->stopped())
        LOG_WARN(targets::tofu, "TOFU: certificate for {}:{} refused: its session was closed before an answer",
                 host, port);
    else
        LOG_WARN(targets::tofu, "TOFU: user declined certificate for {}:{}", host, port);
    set_rejection(rejection, fmt::format(fmt::runtime(kNotTrustedText), host));
    return kRefuse;
}

namespace {

// Process-wide state is never destroyed: detached session threads may still ask while the process exits.
std::atomic<const PromptHandler*> PROMPT_HANDLER{nullptr};

TrustStore& process_store() {
    // Initialization of a local static runs once even when several threads arrive together; the
    // others wait until the store is open.
    static TrustStore* const STORE = TrustStore::open_default().release();
    return *STORE;
}

} // namespace

void set_prompt_handler(PromptHandler handler) {
    auto* candidate = new PromptHandler(std::move(handler));
    const PromptHandler* expected = nullptr;
    // The exchange succeeds only while the pointer is still null. The winning handler is never
    // freed, so a pointer loaded by another thread stays valid.
    if (!PROMPT_HANDLER.compare_exchange_strong(expected, candidate, std::memory_order_acq_rel))
        delete candidate;
}

uint32_t verify_or_pin(const std::string& host, uint16_t port, const std::string& fingerprint,
                       const std::string& subject, const std::string& issuer, std::string* rejection,
                       StopFlag stop) {
    static const PromptHandler kNoHandler;
    // The acquire load pairs with the release in set_prompt_handler, so a thread that sees the
    // pointer also sees the finished handler.
    const PromptHandler* handler = PROMPT_HANDLER.load(std::memory_order_acquire);
    return process_store().verify_or_pin(host, port, fingerprint, subject, issuer,
                                         handler ? *handler : kNoHandler, rejection, std::move(stop));
}

} // namespace tofu
