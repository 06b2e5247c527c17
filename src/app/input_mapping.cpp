// The key, pointer, wheel and size tables of the session input.
#include "app/input_mapping.h"

#include <QList>
#include <QtCore/qnamespace.h>
#include <algorithm>
#include <fmt/format.h>
#include <cmath>

namespace input_mapping {
namespace {

struct NamedKey {
    char32_t text;
    uint16_t code;
    bool extended;
};

constexpr NamedKey kNamedKeys[] = {
    {0x0008, 0x0E, false}, // Backspace
    {0x0009, 0x0F, false}, // Tab
    {0x000A, 0x1C, false}, // Return
    {0x000D, 0x1C, false}, // Return
    {0x0010, 0x2A, false}, // Shift
    {0x0011, 0x1D, false}, // Control
    {0x0012, 0x38, false}, // Alt
    {0x0014, 0x3A, false}, // Caps Lock
    {0xF739, 0x45, false}, // Num Lock
    {0xF72F, 0x46, false}, // Scroll Lock
    {0x0017, 0x5B, true},  // Meta (left Windows key)
    {0x001B, 0x01, false}, // Escape
    {0x0020, 0x39, false}, // Space
    {0x007F, 0x53, true},  // Delete
    {0xF727, 0x52, true},  // Insert
    {0xF729, 0x47, true},  // Home
    {0xF72B, 0x4F, true},  // End
    {0xF72C, 0x49, true},  // Page Up
    {0xF72D, 0x51, true},  // Page Down
    {0xF700, 0x48, true},  // Up
    {0xF701, 0x50, true},  // Down
    {0xF702, 0x4B, true},  // Left
    {0xF703, 0x4D, true},  // Right
    {0xF704, 0x3B, false}, // F1
    {0xF705, 0x3C, false}, {0xF706, 0x3D, false}, {0xF707, 0x3E, false},
    {0xF708, 0x3F, false}, {0xF709, 0x40, false}, {0xF70A, 0x41, false},
    {0xF70B, 0x42, false}, {0xF70C, 0x43, false}, {0xF70D, 0x44, false}, // F10
    {0xF70E, 0x57, false},                                               // F11
    {0xF70F, 0x58, false},                                               // F12
};

// US QWERTY: each printable character and the make code of the key that types it.
struct PrintableKey {
    const char* characters;
    uint16_t code;
};
constexpr PrintableKey kPrintableKeys[] = {
    {"1!", 0x02}, {"2@", 0x03}, {"3#", 0x04}, {"4$", 0x05}, {"5%", 0x06}, {"6^", 0x07}, {"7&", 0x08},
    {"8*", 0x09}, {"9(", 0x0A}, {"0)", 0x0B}, {"-_", 0x0C}, {"=+", 0x0D}, {"qQ", 0x10}, {"wW", 0x11},
    {"eE", 0x12}, {"rR", 0x13}, {"tT", 0x14}, {"yY", 0x15}, {"uU", 0x16}, {"iI", 0x17}, {"oO", 0x18},
    {"pP", 0x19}, {"[{", 0x1A}, {"]}", 0x1B}, {"aA", 0x1E}, {"sS", 0x1F}, {"dD", 0x20}, {"fF", 0x21},
    {"gG", 0x22}, {"hH", 0x23}, {"jJ", 0x24}, {"kK", 0x25}, {"lL", 0x26}, {";:", 0x27}, {"'\"", 0x28},
    {"`~", 0x29}, {"\\|", 0x2B}, {"zZ", 0x2C}, {"xX", 0x2D}, {"cC", 0x2E}, {"vV", 0x2F}, {"bB", 0x30},
    {"nN", 0x31}, {"mM", 0x32}, {",<", 0x33}, {".>", 0x34}, {"/?", 0x35},
};

// The numeric keypad. Its keys type the same texts as keys elsewhere on the keyboard, but the server
// must see the keypad's own codes: "*" is not Shift+8 there, and the remote desktop's own Num Lock
// decides whether 0x47 is a 7 or Home. The decimal key types "," on some layouts.
struct KeypadKey {
    char32_t text;
    uint16_t code;
    bool extended;
};
constexpr KeypadKey kKeypadKeys[] = {
    {'7', 0x47, false}, {0xF729, 0x47, false},                        // 7, Home
    {'8', 0x48, false}, {0xF700, 0x48, false},                        // 8, Up
    {'9', 0x49, false}, {0xF72C, 0x49, false},                        // 9, Page Up
    {'4', 0x4B, false}, {0xF702, 0x4B, false},                        // 4, Left
    {'5', 0x4C, false},                                               // 5
    {'6', 0x4D, false}, {0xF703, 0x4D, false},                        // 6, Right
    {'1', 0x4F, false}, {0xF72B, 0x4F, false},                        // 1, End
    {'2', 0x50, false}, {0xF701, 0x50, false},                        // 2, Down
    {'3', 0x51, false}, {0xF72D, 0x51, false},                        // 3, Page Down
    {'0', 0x52, false}, {0xF727, 0x52, false},                        // 0, Insert
    {'.', 0x53, false}, {',', 0x53, false},    {0x007F, 0x53, false}, // decimal point, Delete
    {'*', 0x37, false}, {'-', 0x4A, false},    {'+', 0x4E, false},
    {'/', 0x35, true},  {0x000A, 0x1C, true},  {0x000D, 0x1C, true}, // Enter
};

// The key text of Qt's named keys: what the input mapping's tables take.
struct QtNamedKey {
    int key;
    char16_t text;
};
constexpr QtNamedKey kQtNamedKeys[] = {
    {Qt::Key_Backspace, 0x0008},
    {Qt::Key_Tab, 0x0009},
    {Qt::Key_Backtab, 0x0009},
    {Qt::Key_Return, 0x000D},
    {Qt::Key_Enter, 0x000A},
    {Qt::Key_Shift, 0x0010},
    {Qt::Key_Control, 0x0011},
    {Qt::Key_Alt, 0x0012},
    {Qt::Key_Meta, 0x0017},
    {Qt::Key_Super_L, 0x0017},
    {Qt::Key_Escape, 0x001B},
    {Qt::Key_Space, 0x0020},
    {Qt::Key_Delete, 0x007F},
    {Qt::Key_Insert, 0xF727},
    {Qt::Key_Home, 0xF729},
    {Qt::Key_End, 0xF72B},
    {Qt::Key_PageUp, 0xF72C},
    {Qt::Key_PageDown, 0xF72D},
    {Qt::Key_Up, 0xF700},
    {Qt::Key_Down, 0xF701},
    {Qt::Key_Left, 0xF702},
    {Qt::Key_Right, 0xF703},
    // The lock keys go to the server too: it toggles its own lock as the local one toggles.
    {Qt::Key_CapsLock, 0x0014},
    {Qt::Key_NumLock, 0xF739},
    {Qt::Key_ScrollLock, 0xF72F},
};

bool is_printable(char32_t ch) { return ch >= 0x20 && ch != 0x7F && !(ch >= 0x80 && ch < 0xA0); }

} // namespace

std::optional<ScanCode> scan_code_for(char32_t ch) {
    for (const NamedKey& k : kNamedKeys)
        if (k.text == ch)
            return ScanCode{k.code, k.extended};
    if (ch < 0x80) {
        for (const PrintableKey& k : kPrintableKeys)
            for (const char* c = k.characters; *c; ++c)
                if (static_cast<char32_t>(*c) == ch)
                    return ScanCode{k.code, false};
    }
    return std::nullopt;
}

std::optional<ScanCode> keypad_scan_code_for(char32_t ch) {
    for (const KeypadKey& k : kKeypadKeys)
        if (k.text == ch)
            return ScanCode{k.code, k.extended};
    return std::nullopt;
}

std::vector<rdp::RdpInputEvent> key_events(const std::string& text, bool pressed, bool keypad) {
    const QList<uint> chars = QString::fromStdString(text).toUcs4();
    if (chars.isEmpty())
        return {};
    const uint16_t release = pressed ? 0 : kKbdRelease;
    const char32_t first = chars.front();
    if (chars.size() == 1) {
        std::optional<ScanCode> sc = keypad ? keypad_scan_code_for(first) : std::nullopt;
        if (!sc)
            sc = scan_code_for(first);
        if (sc)
            return {rdp::RdpInputEvent::keyboard(uint16_t(release | (sc->extended ? kKbdExtended : 0)), sc->code)};
    }
    if (first > 0xFFFF) {
        // One 16-bit code cannot name it; its two UTF-16 halves can.
        const char32_t v = first - 0x10000;
        return {rdp::RdpInputEvent::unicode(release, uint16_t(0xD800 + (v >> 10))),
                rdp::RdpInputEvent::unicode(release, uint16_t(0xDC00 + (v & 0x3FF)))};
    }
    return {rdp::RdpInputEvent::unicode(release, uint16_t(first))};
}

QString key_text_for(int qt_key, const QString& event_text) {
    for (const QtNamedKey& k : kQtNamedKeys)
        if (k.key == qt_key)
            return QString(QChar(k.text));
    if (qt_key >= Qt::Key_F1 && qt_key <= Qt::Key_F12)
        return QString(QChar(char16_t(0xF704 + (qt_key - Qt::Key_F1))));
    const QList<uint> chars = event_text.toUcs4();
    if (chars.size() == 1 && is_printable(chars.front()))
        return event_text;
    // Ctrl and Alt combinations carry a control character or nothing: the key code names the key.
    if (qt_key > 0x20 && qt_key < 0x7F)
        return QString(QChar(char16_t(qt_key))).toLower();
    return QString();
}

std::string key_text(const KeyPress& key) {
    return key_text_for(key.key, QString::fromStdString(key.text)).toStdString();
}

std::string loggable_key_text(const std::string& text) {
    std::string out;
    for (const uint ch : QString::fromStdString(text).toUcs4()) {
        const bool private_use = ch >= 0xE000 && ch <= 0xF8FF;
        if (is_printable(ch) && !private_use)
            out += '*';
        else
            out += fmt::format("\\u{{{:x}}}", ch);
    }
    return out;
}

std::optional<RemotePoint> map_to_desktop(float x, float y, float view_width, float view_height,
                                          uint32_t desktop_width, uint32_t desktop_height) {
    if (!(view_width > 0) || !(view_height > 0) || desktop_width == 0 || desktop_height == 0)
        return std::nullopt;
    const double vw = view_width, vh = view_height;
    const double dw = desktop_width, dh = desktop_height;
    double scale, offset_x = 0, offset_y = 0;
    if (vw / vh > dw / dh) {
        scale = vh / dh;
        offset_x = (vw - scale * dw) / 2;
    } else {
        scale = vw / dw;
        offset_y = (vh - scale * dh) / 2;
    }
    const double rx = std::clamp((x - offset_x) / scale, 0.0, dw - 1);
    const double ry = std::clamp((y - offset_y) / scale, 0.0, dh - 1);
    return RemotePoint{static_cast<uint16_t>(static_cast<uint32_t>(rx)), static_cast<uint16_t>(static_cast<uint32_t>(ry))};
}

std::optional<uint16_t> wheel_flags(float delta_y) {
    if (delta_y > 0)
        return kPtrWheelUp;
    if (delta_y < 0)
        return kPtrWheelDown;
    return std::nullopt;
}

std::optional<uint16_t> button_flag(int button) {
    switch (button) {
    case 1:
        return kPtrButton1;
    case 2:
        return kPtrButton2;
    case 3:
        return kPtrButton3;
    default:
        return std::nullopt;
    }
}

uint16_t lock_key_flags(bool num, bool caps, bool scroll) {
    return uint16_t((num ? kSyncNumLock : 0) | (caps ? kSyncCapsLock : 0) | (scroll ? kSyncScrollLock : 0));
}

std::vector<rdp::RdpInputEvent> ctrl_alt_del_sequence() {
    using rdp::RdpInputEvent;
    return {RdpInputEvent::keyboard(0, 0x1D),
            RdpInputEvent::keyboard(0, 0x38),
            RdpInputEvent::keyboard(kKbdExtended, 0x53),
            RdpInputEvent::keyboard(kKbdRelease | kKbdExtended, 0x53),
            RdpInputEvent::keyboard(kKbdRelease, 0x38),
            RdpInputEvent::keyboard(kKbdRelease, 0x1D)};
}

DesktopSize physical_size(float width, float height, double scale) {
    auto side = [scale](float logical) {
        const double rounded = std::round(double(logical) * scale); // halves away from zero
        return static_cast<uint32_t>(std::clamp(rounded, 200.0, 8192.0));
    };
    return {side(width), side(height)};
}

} // namespace input_mapping
