// The window side of certificate prompts: a session thread's question shown in the certificate dialog, and
// the dialog's answer carried back to that session alone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "app/controller.h"
#include "security/trust_store.h"
#include "window/main_window.h"

// The reply slot of the one prompt that may be waiting. Each prompt gets a tag; the dialog's answer goes only
// to the prompt the dialog shows, so an answer to a dialog whose prompt gave up never reaches a newer one.
class CertPromptSlot {
  public:
    using Tag = uint64_t; // 0: none

    // Session thread: starts a prompt. One left open by an earlier prompt is given up.
    Tag open();
    // Session thread: the answer to `tag`, nullopt when none came within `timeout`. The prompt is closed
    // after.
    std::optional<tofu::TrustChoice> wait(Tag tag, std::chrono::milliseconds timeout);
    void abandon(Tag tag);

    // UI thread: the dialog now shows the prompt `tag`.
    void shown(Tag tag);
    // UI thread: true when the dialog was showing `tag`; it no longer does.
    bool hide(Tag tag);
    // UI thread: the dialog's answer, which has also hidden it. True when it reached the waiting prompt.
    bool answer(tofu::TrustChoice choice);

    Tag pending() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable answered_;
    Tag last_ = 0;
    Tag pending_ = 0;
    Tag shown_ = 0;
    std::optional<tofu::TrustChoice> answer_; // of the pending prompt
};

// The process's reply slot, shared by the session threads and the UI thread.
extern CertPromptSlot& CERT_PROMPT_RESPONSE;

inline constexpr std::chrono::milliseconds kCertificatePromptTimeout = std::chrono::seconds(120);
// How long a prompt waits for the user; kCertificatePromptTimeout unless changed (tests).
void set_certificate_prompt_timeout(std::chrono::milliseconds timeout);

// The prompt handler registered with the trust store: shows the dialog and waits for the answer, on a session
// thread. No answer in time, or no event loop to show the dialog, is a refusal; a timed-out dialog is hidden.
tofu::TrustChoice prompt_certificate_trust(const WeakWindow& window, const tofu::CertPrompt& prompt);

// UI thread: fills the dialog's properties and shows it for the prompt `tag`.
void show_certificate_prompt(const WeakWindow& window, CertPromptSlot::Tag tag, const std::string& host_text,
                             const std::string& fingerprint, const std::string& subject,
                             const std::string& issuer, bool changed);
// UI thread: hides the dialog if it still shows the prompt `tag`.
void hide_certificate_prompt(const WeakWindow& window, CertPromptSlot::Tag tag);

// A certificate's subject or issuer as the dialog shows it. FreeRDP prints names in OpenSSL's one-line form,
// which writes every byte outside ASCII as \XX (and a backslash or a quote inside quotes as \\ or \"):
// those are read back into text (control characters stay escaped), and a name longer than the dialog can
// show is cut. What is stored and compared stays the form FreeRDP gave.
std::string readable_certificate_name(const std::string& name);
// At most `max` code points of UTF-8 `text`, the last of them an ellipsis when it was cut.
std::string shorten_for_dialog(const std::string& text, size_t max);
inline constexpr size_t kCertificateTextMax = 200;

// The dialog's numbering: 1 connect and always trust, 2 connect this time only, anything else cancel.
tofu::TrustChoice map_certificate_response(int choice);
