// What every session of the process shares with the controller: the engine's active tab, what the next
// connection asks for, each tab's input queue and the channels' registries. The controller makes one for
// the process and hands it to every session; FreeRDP's callbacks reach it through their session.
#pragma once

#include <atomic>
#include <cstdint>

#include "adapter.h"
#include "rdp/clipboard.h"
#include "rdp/display.h"
#include "rdp/input_events.h"
#include "rdp/registry.h"

namespace rdp {

struct EngineState {
    // The engine's active tab (-1: none): the target of input and the only tab whose frames reach the window.
    std::atomic<int32_t> ACTIVE_TAB_ID{-1};
    // What the next connection asks for, read by its pre-connect step.
    std::atomic<uint32_t> REQUESTED_DESKTOP_WIDTH{1920};
    std::atomic<uint32_t> REQUESTED_DESKTOP_HEIGHT{1080};
    std::atomic<uint32_t> REQUESTED_QUALITY{1};
    // Each tab's sending end of its input queue.
    InputChannels INPUT_CHANNELS;
    // Each connected tab's FreeRDP instance (not owned), from its connection to its teardown.
    Registry<uint32_t, freerdp*> instance_map;
    // The descriptors the process held the last time a session was asked for with none running.
    std::atomic<size_t> descriptors_without_sessions{0};
    // The channels' own registries.
    DisplayRegistries display;
    ClipboardRegistries clipboard;
};

} // namespace rdp
