// Session tabs: the connect, close and switch handlers and the failure reports of session threads.
#include <cmath>
#include <limits>
#include <thread>

#include "app/controller.h"
#include "app/session_reports.h"
#include "ascii.h"
#include "log.h"
#include "rdp/connection_settings.h"
#include "rdp/input_events.h"
#include "rdp/session.h"
#include "rdp/session_budget.h"

namespace {

void publish_tabs_locked(MainWindow& window, const OpenTabs& tabs) { window.set_tabs(tabs.tabs); }

void publish_tabs(MainWindow& window, OpenTabs& tabs) {
    std::lock_guard lock(tabs.mutex);
    publish_tabs_locked(window, tabs);
}

// The open tab, found with its registry locked.
ConnectionTab* find_tab_locked(OpenTabs& tabs, TabId tab_id) {
    for (auto& t : tabs.tabs)
        if (t.id == static_cast<int>(tab_id))
            return &t;
    return nullptr;
}

std::optional<ConnectionTab> find_tab(OpenTabs& tabs, TabId tab_id) {
    std::lock_guard lock(tabs.mutex);
    if (const ConnectionTab* t = find_tab_locked(tabs, tab_id))
        return *t;
    return std::nullopt;
}

// Whether the tab was open.
bool remove_tab(OpenTabs& tabs, TabId tab_id) {
    std::lock_guard lock(tabs.mutex);
    return std::erase_if(tabs.tabs, [&](const ConnectionTab& t) { return t.id == static_cast<int>(tab_id); }) > 0;
}

uint32_t truncate_to_u32(double value) {
    if (!(value > 0)) // negative and NaN
        return 0;
    if (value >= 4294967295.0)
        return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(value);
}

} // namespace

std::pair<uint32_t, uint32_t> desktop_size_for(const std::string& resolution, std::optional<PhysicalSize> window,
                                               double scale) {
    if (resolution == "Adaptive") {
        if (!window)
            return {1920, 1080};
        const uint32_t lw = truncate_to_u32(window->width / scale);
        const uint32_t lh = truncate_to_u32(window->height / scale);
        const uint32_t w = lw < 280 ? 0 : lw - 280;
        return {std::max<uint32_t>(w, 800), std::max<uint32_t>(lh, 600)};
    }
    const size_t x = resolution.find('x');
    if (x == std::string::npos)
        return {1920, 1080};
    const std::string_view sides(resolution);
    return {text::parse_decimal<uint32_t>(sides.substr(0, x)).value_or(1920),
            text::parse_decimal<uint32_t>(sides.substr(x + 1)).value_or(1080)};
}

uint32_t quality_index(const std::string& quality) {
    if (quality == "Poor")
        return 0;
    if (quality == "Good")
        return 2;
    if (quality == "Best")
        return 3;
    return 1;
}

void on_connect_rdp(const Controller& c, const ConnectionValues& v) {
    LOG_INFO(targets::app,
             "Attempting connection to ID: {}, IP: '{}', Port: '{}', Username: '{}', Resolution: '{}', Quality: "
             "'{}', Clipboard: {}, Audio: {}, Security: '{}', Password Empty: {}",
             v.id, v.address, v.port, v.username, v.resolution, v.quality, v.clipboard, v.audio,
             v.security_protocol, v.password.empty());
    std::string failure;
    if (rdp::trim_unicode_space(v.address).empty())
        failure = "Enter a server address before connecting.";
    else if (v.security_protocol != "AAD" && rdp::trim_unicode_space(v.username).empty())
        failure = "Enter a username before connecting.";
    else if (auto parsed = rdp::parse_address_and_port(v.address, v.port); std::holds_alternative<std::string>(parsed))
        failure = std::get<std::string>(parsed);
    if (!failure.empty()) {
        if (auto window = c.window.upgrade())
            c.sessions->notices->show(*window, {Notice::Kind::ConnectFailed, {}, failure});
        return;
    }

    // A session that cannot get the descriptors it needs is not started: the running ones keep theirs.
    if (const rdp::SessionRoom room = rdp::room_for_session(*c.sessions->engine); !room.fits) {
        LOG_WARN(targets::app,
                 "Refused to open another session: {} descriptors held or promised of {}, {} more needed",
                 room.committed, room.limit, room.per_session);
        if (auto window = c.window.upgrade())
            c.sessions->notices->show(
                *window,
                {Notice::Kind::ConnectFailed, window->selected_name(),
                 fmt::format("Another session cannot be opened now: the system lets NorvakRDP keep {} "
                             "files and connections open, and the sessions already open need nearly "
                             "all of them (each needs about {}). Close a session and try again.",
                             room.limit, room.per_session)});
        return;
    }

    std::optional<PhysicalSize> size;
    double scale = 1.0;
    if (auto window = c.window.upgrade()) {
        size = window->physical_size();
        scale = window->scale_factor();
    }
    const auto [width, height] = desktop_size_for(v.resolution, size, scale);
    rdp::EngineState& engine = *c.sessions->engine;
    engine.REQUESTED_DESKTOP_WIDTH.store(width);
    engine.REQUESTED_DESKTOP_HEIGHT.store(height);
    LOG_INFO(targets::app, "Resolution set to {}x{}", width, height);
    engine.REQUESTED_QUALITY.store(quality_index(v.quality));
    const bool adaptive = v.resolution == "Adaptive";

    TabId tab_id;
    {
        std::lock_guard lock(c.sessions->next_tab_id->mutex);
        tab_id = c.sessions->next_tab_id->value;
        c.sessions->next_tab_id->value = tab_id + 1; // wraps
    }
    auto queue = std::make_shared<rdp::InputQueue>();
    rdp::register_input_channel(engine, tab_id, queue);

    std::string title = "Server " + std::to_string(v.id);
    if (auto window = c.window.upgrade())
        title = window->selected_name();

    auto stop = std::make_shared<StopSignal>();
    {
        std::lock_guard lock(c.sessions->stop_flags->mutex);
        c.sessions->stop_flags->flags[tab_id] = stop;
    }
    {
        std::lock_guard lock(c.sessions->open_tabs->mutex);
        c.sessions->open_tabs->tabs.push_back(
            ConnectionTab{title, static_cast<int>(tab_id), v.id, TabState::Connecting, {}});
    }
    if (auto window = c.window.upgrade()) {
        std::lock_guard lock(c.sessions->open_tabs->mutex);
        publish_tabs_locked(*window, *c.sessions->open_tabs);
        window->set_active_tab(static_cast<int>(tab_id));
        window->set_active_frame(nullptr);
        window->set_connecting(true);
        // The window shows the new tab from now on: what its view reports (input, its settled size) is
        // this tab's, also while it connects.
        rdp::activate_tab(engine, static_cast<int32_t>(tab_id));
    }

    rdp::SessionParams params;
    params.engine = c.sessions->engine;
    params.sink = std::make_shared<SessionReports>(c.window, c.sessions);
    params.input = queue;
    params.address = v.address;
    params.port = v.port;
    params.username = v.username;
    params.password = v.password;
    params.clipboard = v.clipboard;
    params.audio = v.audio;
    params.adaptive = adaptive;
    params.mode = rdp::security_mode_from_text(v.security_protocol);
    params.tab_id = tab_id;
    params.stop_flag = stop;
    std::thread(rdp::run_rdp_session, std::move(params)).detach(); // std::system_error ends the process
}

void on_close_tab(const Controller& c, int tab_id) {
    LOG_INFO(targets::app, "Closing tab: {}", tab_id);
    const auto id = static_cast<TabId>(tab_id);
    {
        std::lock_guard lock(c.sessions->stop_flags->mutex);
        // Ends the session in whatever it is doing: connecting, asking about a certificate, signing in or
        // running. The entry stays until the session thread has released everything.
        if (auto it = c.sessions->stop_flags->flags.find(id); it != c.sessions->stop_flags->flags.end())
            it->second->stop();
    }
    remove_tab(*c.sessions->open_tabs, id);
    {
        std::lock_guard lock(c.sessions->last_frames->mutex);
        c.sessions->last_frames->frames.erase(id);
    }
    if (auto window = c.window.upgrade()) {
        if (window->active_tab() == tab_id) {
            window->set_active_tab(-1);
            c.sessions->engine->ACTIVE_TAB_ID.store(-1);
            window->set_active_frame(nullptr);
        }
        publish_tabs(*window, *c.sessions->open_tabs);
    }
}

void on_switch_tab(const Controller& c, int tab_id) {
    auto window = c.window.upgrade();
    if (!window)
        return;
    window->set_active_tab(tab_id);
    if (tab_id == -1) {
        c.sessions->engine->ACTIVE_TAB_ID.store(-1);
        window->set_active_frame(nullptr);
        return;
    }
    rdp::activate_tab(*c.sessions->engine, tab_id);
    FramePtr frame;
    {
        std::lock_guard lock(c.sessions->last_frames->mutex);
        if (auto it = c.sessions->last_frames->frames.find(static_cast<TabId>(tab_id));
            it != c.sessions->last_frames->frames.end())
            frame = it->second;
    }
    window->set_active_frame(frame);
    // The overlay tells of the shown tab: it is still opening until its first picture, unless it ended.
    const auto tab = find_tab(*c.sessions->open_tabs, static_cast<TabId>(tab_id));
    window->set_connecting(tab && tab->state != TabState::Ended && !frame);
    // The locks may have changed while another tab was shown.
    if (tab && tab->state == TabState::Connected)
        sync_lock_keys(*window, *c.sessions->engine, static_cast<uint32_t>(tab_id));
}

namespace {
// What every failure report does first: the tab goes (also with the window gone), and the window, if it
// still exists, gets the new tab list and says why. A tab the user has already closed is not reported on:
// nothing reaches the window for it. `reset` runs with the tab list still locked.
template <class F>
void remove_failed_tab(const WeakWindow& w, SessionRegistries& sessions, TabId tab_id,
                       const std::string& text, F&& reset) {
    std::optional<ConnectionTab> tab = find_tab(*sessions.open_tabs, tab_id);
    if (!tab || !remove_tab(*sessions.open_tabs, tab_id))
        return;
    auto window = w.upgrade();
    if (!window)
        return;
    {
        std::lock_guard lock(sessions.open_tabs->mutex);
        publish_tabs_locked(*window, *sessions.open_tabs);
        reset(*window);
    }
    sessions.notices->show(*window, {Notice::Kind::ConnectFailed, tab->title, text});
}

void report_setup_failure(const WeakWindow& w, SessionRegistries& sessions, TabId tab_id,
                          const std::string& text) {
    remove_failed_tab(w, sessions, tab_id, text, [&](MainWindow& window) {
        window.set_active_tab(-1);
        window.set_connecting(false);
        sessions.engine->ACTIVE_TAB_ID.store(-1);
    });
}

// Changes the open tab's state and shows the tab list; false when the tab is no longer open.
template <class F> bool update_tab(MainWindow& window, OpenTabs& tabs, TabId tab_id, F&& change) {
    std::lock_guard lock(tabs.mutex);
    ConnectionTab* tab = find_tab_locked(tabs, tab_id);
    if (!tab)
        return false;
    change(*tab);
    publish_tabs_locked(window, tabs);
    return true;
}
} // namespace

void report_session_failure(const WeakWindow& w, SessionRegistries& sessions, TabId tab_id,
                            const std::string& text) {
    remove_failed_tab(w, sessions, tab_id, text, [&](MainWindow& window) {
        if (window.active_tab() == static_cast<int>(tab_id)) {
            window.set_active_tab(-1);
            window.set_connecting(false);
            sessions.engine->ACTIVE_TAB_ID.store(-1);
        }
    });
}

void report_init_failure(const WeakWindow& w, SessionRegistries& sessions, TabId tab_id) {
    report_setup_failure(w, sessions, tab_id, "Failed to initialize the remote desktop client subsystem.");
}

void report_credentials_failure(const WeakWindow& w, SessionRegistries& sessions, TabId tab_id,
                                const std::string& text) {
    report_setup_failure(w, sessions, tab_id, "Invalid connection settings: " + text + ".");
}

void report_session_connected(const WeakWindow& w, SessionRegistries& sessions, TabId tab_id) {
    auto window = w.upgrade();
    if (!window)
        return;
    const bool open = update_tab(*window, *sessions.open_tabs, tab_id, [](ConnectionTab& tab) {
        if (tab.state == TabState::Connecting)
            tab.state = TabState::Connected;
    });
    // The server starts with its own lock keys: keypad 7 with Num Lock on must arrive as 7.
    if (open)
        sync_lock_keys(*window, *sessions.engine, tab_id);
}

void report_session_ended(const WeakWindow& w, SessionRegistries& sessions, TabId tab_id,
                          const std::string& reason) {
    // The tab stays, with its last picture, until the user closes it; one the user closed meanwhile is
    // not reported on.
    auto window = w.upgrade();
    if (!window)
        return;
    std::string title;
    const bool open = update_tab(*window, *sessions.open_tabs, tab_id, [&](ConnectionTab& tab) {
        tab.state = TabState::Ended;
        tab.end_reason = reason;
        title = tab.title;
    });
    if (!open)
        return;
    if (window->active_tab() == static_cast<int>(tab_id))
        window->set_connecting(false);
    sessions.notices->show(*window, {Notice::Kind::SessionEnded, title, reason});
}
