// The updates a session thread posts to the UI thread when its session cannot be set up or connect, or ends
// without the user closing it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app-window/main_window.h"
#include "main/session_registries.h"

// The three below also reset the engine's active tab when the tab was the window's.
void report_session_failure(const WeakWindow& window, const std::shared_ptr<OpenTabs>& open_tabs,
                            rdp::EngineState& engine, TabId tab_id, const std::string& text);
void report_init_failure(const WeakWindow& window, const std::shared_ptr<OpenTabs>& open_tabs, rdp::EngineState& engine,
                         TabId tab_id);
void report_credentials_failure(const WeakWindow& window, const std::shared_ptr<OpenTabs>& open_tabs,
                                rdp::EngineState& engine, TabId tab_id, const std::string& text);
// Posted when a running session was ended by the server or the network (not by the user): `reason` says why.
void report_session_ended(const WeakWindow& window, const std::shared_ptr<OpenTabs>& open_tabs, TabId tab_id,
                          const std::string& reason);

// The connect handler's desktop size (window size in physical pixels and its scale factor for
// "Adaptive"; none when the window is gone) and quality index.
std::pair<uint32_t, uint32_t> desktop_size_for(const std::string& resolution, std::optional<PhysicalSize> window,
                                               double scale);
uint32_t quality_index(const std::string& quality);
