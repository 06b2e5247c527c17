// Turns what the session view raises (the toolkit's keys, view positions, wheel turns, view sizes) into RDP
// input values: scan code set 1 keys, Unicode keys and pointer events in remote-desktop pixels. This is the
// one place where a key is mapped: the view passes Qt's key event on as it came.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rdp/input_events.h"
#include "window/window_types.h"

namespace input_mapping {

inline constexpr uint16_t kKbdExtended = 0x0100;
inline constexpr uint16_t kKbdRelease = 0x8000;
inline constexpr uint16_t kPtrMove = 0x0800;
inline constexpr uint16_t kPtrDown = 0x8000;
inline constexpr uint16_t kPtrButton1 = 0x1000;
inline constexpr uint16_t kPtrButton2 = 0x2000;
inline constexpr uint16_t kPtrButton3 = 0x4000;
inline constexpr uint16_t kPtrWheelUp = 0x0278;   // wheel, rotation +120
inline constexpr uint16_t kPtrWheelDown = 0x0388; // wheel, negative, rotation -120 in 9-bit two's complement

struct ScanCode {
    uint16_t code = 0;
    bool extended = false;
};

// The scan code of a one-character key text, when the key has one.
std::optional<ScanCode> scan_code_for(char32_t ch);

// The numeric keypad's own scan code for a key text that the toolkit flagged as a keypad key: the
// digits and the decimal point with Num Lock, the arithmetic keys and Enter, and the navigation keys
// the keypad gives without Num Lock. None for any other text.
std::optional<ScanCode> keypad_scan_code_for(char32_t ch);

// The events for one key text: nothing for the empty text, one Keyboard event for a key with a scan code
// (the keypad's own when `keypad` is set and the keypad has the key), else Unicode for the first
// character (a character beyond U+FFFF as its two UTF-16 halves).
std::vector<rdp::RdpInputEvent> key_events(const std::string& text, bool pressed, bool keypad);

// The key text the tables above take for a Qt key event: a printable character as itself, named keys as
// control or private-use characters. Qt gives no text for named keys and control characters with Ctrl
// held, so the text is built from the key code. Empty when the key has no representation.
QString key_text_for(int qt_key, const QString& event_text);
// The key text of a key as the toolkit reported it; `key_events` takes it with `key.keypad()`.
std::string key_text(const KeyPress& key);

// A key text as the key log shows it: typed characters (which may be a password typed into the remote
// session) as "*", named and control keys as their code, e.g. "\u{f702}" for Left.
std::string loggable_key_text(const std::string& text);

struct RemotePoint {
    uint16_t x = 0;
    uint16_t y = 0;
};

// A view position onto the remote desktop as the session view letterboxes it (scaled to fit, centred).
// Nothing for a degenerate view or an unknown desktop size.
std::optional<RemotePoint> map_to_desktop(float x, float y, float view_width, float view_height,
                                          uint32_t desktop_width, uint32_t desktop_height);

// One wheel step in the direction of `delta_y`; nothing for 0.
std::optional<uint16_t> wheel_flags(float delta_y);

// The RDP flag of a session-view button number (1 left, 2 right, 3 middle); nothing for any other.
std::optional<uint16_t> button_flag(int button);

// RDP's synchronize flags for the lock keys that are on.
inline constexpr uint16_t kSyncScrollLock = 0x0001;
inline constexpr uint16_t kSyncNumLock = 0x0002;
inline constexpr uint16_t kSyncCapsLock = 0x0004;
uint16_t lock_key_flags(bool num, bool caps, bool scroll);

// Ctrl, Alt and Del pressed, then released in reverse order.
std::vector<rdp::RdpInputEvent> ctrl_alt_del_sequence();

struct DesktopSize {
    uint32_t width = 0;
    uint32_t height = 0;
};

// A view size in logical pixels at `scale`, rounded and clamped to what a remote desktop can take.
DesktopSize physical_size(float width, float height, double scale);

} // namespace input_mapping
