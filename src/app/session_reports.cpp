// The engine's reports, turned into window properties on the UI thread.
#include "app/session_reports.h"

#include <algorithm>

#include "app/ui_thread.h"
#include "security/trust_store.h"

void SessionReports::frame_ready(TabId tab_id, const std::shared_ptr<rdp::FrameSlot>& slot) {
    post_to_ui([slot, window = window_, last = sessions_->last_frames, tab_id] {
        present_frame(slot, window, last, tab_id);
    });
}

void SessionReports::connected(TabId tab_id) {
    post_to_ui([window = window_, sessions = sessions_, tab_id] {
        report_session_connected(window, *sessions, tab_id);
    });
}

void SessionReports::ended(TabId tab_id, const rdp::SessionEnd& end) {
    {
        // The tab's session is over and has released everything: its stop flag goes first, on this thread.
        std::lock_guard lock(sessions_->stop_flags->mutex);
        sessions_->stop_flags->flags.erase(tab_id);
    }
    using Kind = rdp::SessionEnd::Kind;
    const WeakWindow window = window_;
    const std::shared_ptr<SessionRegistries> sessions = sessions_;
    switch (end.kind) {
    case Kind::InitFailed:
        post_to_ui([window, sessions, tab_id] { report_init_failure(window, *sessions, tab_id); });
        break;
    case Kind::SettingsRefused:
        post_to_ui([window, sessions, tab_id, text = end.text] {
            report_credentials_failure(window, *sessions, tab_id, text);
        });
        break;
    case Kind::ConnectFailed:
        post_to_ui([window, sessions, tab_id, text = end.text] {
            report_session_failure(window, *sessions, tab_id, text);
        });
        break;
    case Kind::Ended:
        post_to_ui([window, sessions, tab_id, reason = end.text] {
            report_session_ended(window, *sessions, tab_id, reason);
        });
        break;
    case Kind::Cancelled:
    case Kind::Closed:
        break; // the user closed the tab: nothing to tell
    }
}

rdp::CertificateAnswer SessionReports::ask_certificate(TabId, const rdp::CertificateQuestion& q,
                                                       const StopFlag& cancel) {
    rdp::CertificateAnswer answer;
    answer.answer =
        tofu::verify_or_pin(q.host, q.port, q.fingerprint, q.subject, q.issuer, &answer.rejection, cancel);
    return answer;
}

void present_frame(const std::shared_ptr<rdp::FrameSlot>& slot, const WeakWindow& window,
                   const std::shared_ptr<LastFrames>& last_frames, TabId tab_id) {
    std::shared_ptr<Frame> taken = slot->take();
    if (!taken)
        return;
    auto w = window.upgrade();
    if (!w)
        return;
    // A frame posted just before its tab was closed: the closed tab keeps nothing.
    const auto& tabs = w->tabs();
    if (std::none_of(tabs.begin(), tabs.end(),
                     [&](const ConnectionTab& t) { return t.id == static_cast<int>(tab_id); }))
        return;
    FramePtr frame = std::move(taken);
    {
        std::lock_guard lock(last_frames->mutex);
        last_frames->frames[tab_id] = frame;
    }
    if (w->active_tab() == static_cast<int>(tab_id)) {
        w->set_active_frame(frame);
        w->set_connecting(false);
    }
}
