// The window side of certificate prompts: showing the dialog for a session thread and delivering its answer.
#include "app/certificate_handlers.h"

#include <QCoreApplication>
#include <atomic>
#include <fmt/format.h>

#include "app/ui_thread.h"
#include "ascii.h"
#include "log.h"
#include "text.h"

// Never destroyed: detached session threads may still wait on it while the process exits.
CertPromptSlot& CERT_PROMPT_RESPONSE = *new CertPromptSlot();

namespace {

std::atomic<int64_t> g_timeout_ms{kCertificatePromptTimeout.count()};

std::string or_not_provided(const std::string& text) {
    return text.empty() ? "(not provided)" : text;
}

} // namespace

std::string shorten_for_dialog(const std::string& text, size_t max) {
    if (max == 0)
        return {};
    size_t points = 0, cut = std::string::npos;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue; // inside a character
        if (points == max - 1)
            cut = i; // where the ellipsis goes, should the text go on past `max`
        if (++points > max)
            return text.substr(0, cut) + "\xE2\x80\xA6"; // U+2026
    }
    return text;
}

std::string readable_certificate_name(const std::string& name) {
    std::string bytes;
    bytes.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '\\' || i + 1 == name.size()) {
            bytes += name[i];
            continue;
        }
        const char next = name[i + 1];
        if (next == '\\' || next == '"') {
            bytes += next;
            ++i;
            continue;
        }
        const int high = text::hex_digit_value(next),
                  low = i + 2 < name.size() ? text::hex_digit_value(name[i + 2]) : -1;
        const int value = high < 0 || low < 0 ? -1 : high * 16 + low;
        if (value < 0x20 || value == 0x7F) {
            bytes += name[i]; // not an escape of ours, or a control character: shown as written
            continue;
        }
        bytes += static_cast<char>(value);
        i += 2;
    }
    return shorten_for_dialog(text::utf8_lossy(bytes), kCertificateTextMax);
}

CertPromptSlot::Tag CertPromptSlot::open() {
    std::lock_guard lock(mutex_);
    pending_ = ++last_;
    answer_.reset();
    return pending_;
}

std::optional<tofu::TrustChoice> CertPromptSlot::wait(Tag tag, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    answered_.wait_for(lock, timeout, [&] { return pending_ != tag || answer_.has_value(); });
    if (pending_ != tag)
        return std::nullopt;
    std::optional<tofu::TrustChoice> result = answer_;
    pending_ = 0;
    answer_.reset();
    return result;
}

void CertPromptSlot::abandon(Tag tag) {
    std::lock_guard lock(mutex_);
    if (pending_ == tag) {
        pending_ = 0;
        answer_.reset();
    }
    answered_.notify_all(); // a wait on `tag` returns: no answer
}

void CertPromptSlot::shown(Tag tag) {
    std::lock_guard lock(mutex_);
    shown_ = tag;
}

bool CertPromptSlot::hide(Tag tag) {
    std::lock_guard lock(mutex_);
    if (tag == 0 || shown_ != tag)
        return false;
    shown_ = 0;
    return true;
}

bool CertPromptSlot::answer(tofu::TrustChoice choice) {
    std::lock_guard lock(mutex_);
    const Tag showing = shown_;
    shown_ = 0;
    if (showing == 0 || showing != pending_ || answer_)
        return false;
    answer_ = choice;
    answered_.notify_all();
    return true;
}

CertPromptSlot::Tag CertPromptSlot::pending() const {
    std::lock_guard lock(mutex_);
    return pending_;
}

void set_certificate_prompt_timeout(std::chrono::milliseconds timeout) {
    g_timeout_ms.store(timeout.count(), std::memory_order_relaxed);
}

tofu::TrustChoice prompt_certificate_trust(const WeakWindow& window, const tofu::CertPrompt& prompt) {
    const CertPromptSlot::Tag tag = CERT_PROMPT_RESPONSE.open();
    // Without an application object nothing would ever run the dialog.
    if (!QCoreApplication::instance()) {
        CERT_PROMPT_RESPONSE.abandon(tag);
        return tofu::TrustChoice::Reject;
    }
    // The session's tab closed: the wait ends at once as a refusal (and the dialog goes, below).
    StopSignal::Registration closed(prompt.stop, [tag] { CERT_PROMPT_RESPONSE.abandon(tag); });
    if (prompt.stop && prompt.stop->stopped())
        return tofu::TrustChoice::Reject;
    post_to_ui(
        [window, tag,
         host_text = shorten_for_dialog(fmt::format("{}:{}", prompt.host, prompt.port), kCertificateTextMax),
         fingerprint = shorten_for_dialog(prompt.fingerprint, kCertificateTextMax),
         subject = or_not_provided(readable_certificate_name(prompt.subject)),
         issuer = or_not_provided(readable_certificate_name(prompt.issuer)), changed = prompt.changed] {
            show_certificate_prompt(window, tag, host_text, fingerprint, subject, issuer, changed);
        });
    const std::chrono::milliseconds timeout(g_timeout_ms.load(std::memory_order_relaxed));
    if (auto choice = CERT_PROMPT_RESPONSE.wait(tag, timeout))
        return *choice;
    // The session is refused now; a dialog left up would invite an answer that no longer counts.
    post_to_ui([window, tag] { hide_certificate_prompt(window, tag); });
    return tofu::TrustChoice::Reject;
}

void show_certificate_prompt(const WeakWindow& window, CertPromptSlot::Tag tag, const std::string& host_text,
                             const std::string& fingerprint, const std::string& subject,
                             const std::string& issuer, bool changed) {
    auto w = window.upgrade();
    if (!w)
        return;
    w->set_cert_host(host_text);
    w->set_cert_fingerprint(fingerprint);
    w->set_cert_subject(subject);
    w->set_cert_issuer(issuer);
    w->set_cert_changed(changed);
    w->set_cert_trust_always(false);
    // Tagged before the dialog appears, so that an answer given the moment it shows is this prompt's.
    CERT_PROMPT_RESPONSE.shown(tag);
    w->set_cert_dialog_visible(true);
}

void hide_certificate_prompt(const WeakWindow& window, CertPromptSlot::Tag tag) {
    if (!CERT_PROMPT_RESPONSE.hide(tag))
        return;
    if (auto w = window.upgrade())
        w->set_cert_dialog_visible(false);
}

tofu::TrustChoice map_certificate_response(int choice) {
    switch (choice) {
    case 1:
        return tofu::TrustChoice::AcceptAndPin;
    case 2:
        return tofu::TrustChoice::AcceptOnce;
    default:
        return tofu::TrustChoice::Reject;
    }
}

void on_certificate_response(int choice) {
    if (!CERT_PROMPT_RESPONSE.answer(map_certificate_response(choice)))
        LOG_DEBUG(targets::app,
                  "Certificate answer dropped: no prompt shown in the dialog is waiting for it");
}
