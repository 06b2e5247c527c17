// The controller's side of a session: the sink through which the engine reports (SessionReports), and what
// its reports do to the window on the UI thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/session_registries.h"
#include "rdp/session_sink.h"
#include "window/main_window.h"

// One session's sink. It alone turns what the engine reports into window properties, on the UI thread.
class SessionReports final : public rdp::SessionSink {
  public:
    SessionReports(WeakWindow window, std::shared_ptr<SessionRegistries> sessions)
        : window_(std::move(window)), sessions_(std::move(sessions)) {}

    void frame_ready(TabId tab_id, const std::shared_ptr<rdp::FrameSlot>& slot) override;
    void connected(TabId tab_id) override;
    void ended(TabId tab_id, const rdp::SessionEnd& end) override;
    rdp::CertificateAnswer ask_certificate(TabId tab_id, const rdp::CertificateQuestion& question,
                                           const StopFlag& cancel) override;

  private:
    WeakWindow window_;
    std::shared_ptr<SessionRegistries> sessions_;
};

// The update a ready frame posts, on the UI thread: the frame becomes the tab's last one and, while the tab
// is the window's active one, the window's active frame. A frame for a tab no longer open is dropped.
void present_frame(const std::shared_ptr<rdp::FrameSlot>& slot, const WeakWindow& window,
                   const std::shared_ptr<LastFrames>& last_frames, TabId tab_id);

// The updates posted when a session cannot be set up or connect, connects, or ends without the user closing
// it, on the UI thread. A tab the user has closed meanwhile is not reported on. The failures remove the tab,
// reset the engine's active tab when the tab was the window's, and say why in the error dialog.
void report_session_failure(const WeakWindow& window, SessionRegistries& sessions, TabId tab_id,
                            const std::string& text);
void report_init_failure(const WeakWindow& window, SessionRegistries& sessions, TabId tab_id);
void report_credentials_failure(const WeakWindow& window, SessionRegistries& sessions, TabId tab_id,
                                const std::string& text);
// The tab shows its session as up.
void report_session_connected(const WeakWindow& window, SessionRegistries& sessions, TabId tab_id);
// A running session was ended by the server or the network (not by the user): its tab stays, marked ended
// with `reason`, and the dialog says so.
void report_session_ended(const WeakWindow& window, SessionRegistries& sessions, TabId tab_id,
                          const std::string& reason);

// The connect handler's desktop size (window size in physical pixels and its scale factor for
// "Adaptive"; none when the window is gone) and quality index.
std::pair<uint32_t, uint32_t> desktop_size_for(const std::string& resolution, std::optional<PhysicalSize> window,
                                               double scale);
uint32_t quality_index(const std::string& quality);
