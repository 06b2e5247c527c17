// The registries of open session tabs, shared between the UI thread and the session threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "app/notices.h"
#include "rdp/engine_state.h"
#include "stop_signal.h"
#include "window/window_types.h"

using TabId = uint32_t;

struct OpenTabs {
    std::mutex mutex;
    std::vector<ConnectionTab> tabs; // in opening order
};

struct SessionStopFlags {
    std::mutex mutex;
    std::map<TabId, StopFlag> flags;
};

struct LastFrames {
    std::mutex mutex;
    std::map<TabId, FramePtr> frames;
};

struct NextTabId {
    std::mutex mutex;
    TabId value = 1;
};

struct SessionRegistries {
    std::shared_ptr<OpenTabs> open_tabs = std::make_shared<OpenTabs>();
    std::shared_ptr<SessionStopFlags> stop_flags = std::make_shared<SessionStopFlags>();
    std::shared_ptr<LastFrames> last_frames = std::make_shared<LastFrames>();
    std::shared_ptr<NextTabId> next_tab_id = std::make_shared<NextTabId>();
    // The engine's state for every session of the controller's process.
    std::shared_ptr<rdp::EngineState> engine = std::make_shared<rdp::EngineState>();
    // What the error dialog shows (UI thread only).
    std::shared_ptr<Notices> notices = std::make_shared<Notices>();
};
