// Key texts, scan codes, the letterboxed pointer mapping, the wheel and Ctrl+Alt+Del, and the input
// handlers queuing them to the active tab.
#include <QString>
#include <Qt>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "app/controller.h"
#include "app/input_mapping.h"
#include "log.h"
#include "rdp/engine_state.h"
#include "support/temp_home.h"
#include "window/main_window.h"

using rdp::RdpInputEvent;
using Kind = RdpInputEvent::Kind;

namespace {

// The explicit length of 1 matters because ch is a single code point with no terminator behind it.
// A code point beyond 16 bits becomes a surrogate pair in the QString and one four-byte UTF-8
// sequence in the result.
std::string utf8(char32_t ch) { return QString::fromUcs4(&ch, 1).toStdString(); }

// Flat, comparable form of an input event. The defaulted operator== compares all four fields, so
// whatever a kind does not use has to be 0 on both sides.
struct Ev {
    Kind kind;
    uint16_t flags;
    uint16_t a; // code, or x
    uint16_t b; // y (Mouse only)
    bool operator==(const Ev&) const = default;
};
// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// Ev. It switches back to decimal before b, which also leaves the stream's number base as the
// caller expects.
std::ostream& operator<<(std::ostream& os, const Ev& e) {
    return os << "{kind " << int(e.kind) << ", flags 0x" << std::hex << e.flags << ", 0x" << e.a << std::dec << ", "
              << e.b << "}";
}
// Reads just the members that belong to the event's kind. Keyboard and Unicode events share the
// default branch and differ in kind alone, so an expected key() does not match a uni() with the
// same code.
Ev ev(const RdpInputEvent& e) {
    switch (e.kind) {
    case Kind::Mouse:
        return {e.kind, e.flags, e.x, e.y};
    case Kind::Resize:
        // Width and height are narrowed to 16 bits. The sizes expected in these tests stop at
        // 8192, so nothing is cut off.
        return {e.kind, 0, uint16_t(e.width), uint16_t(e.height)};
    default:
        return {e.kind, e.flags, e.code, 0};
    }
}
std::vector<Ev> evs(const std::vector<RdpInputEvent>& events) {
    std::vector<Ev> out;
    for (const auto& e : events)
        out.push_back(ev(e));
    return out;
}
// These four builders write out expected events and must fill the unused fields just as ev() does:
// b is 0 for keys, flags is 0 for a resize.
Ev key(uint16_t flags, uint16_t code) { return {Kind::Keyboard, flags, code, 0}; }
Ev uni(uint16_t flags, uint16_t code) { return {Kind::Unicode, flags, code, 0}; }
Ev mouse(uint16_t flags, uint16_t x, uint16_t y) { return {Kind::Mouse, flags, x, y}; }
Ev resize(uint16_t w, uint16_t h) { return {Kind::Resize, 0, w, h}; }

} // namespace

TEST(KeyMapping, TextsBecomeScanCodesOrUnicode) {
    const struct {
        std::string text;
        bool pressed;
        std::vector<Ev> expected;
        bool keypad = false;
    } cases[] = {
        // printable, either case, shifted symbols on their key
        {"a", true, {key(0, 0x1E)}},
        {"a", false, {key(0x8000, 0x1E)}},
        {"A", true, {key(0, 0x1E)}},
        {"z", true, {key(0, 0x2C)}},
        {"1", true, {key(0, 0x02)}},
        {"!", true, {key(0, 0x02)}},
        {"0", true, {key(0, 0x0B)}},
        {")", true, {key(0, 0x0B)}},
        {"_", true, {key(0, 0x0C)}},
        {"+", false, {key(0x8000, 0x0D)}},
        {"{", true, {key(0, 0x1A)}},
        {"\"", true, {key(0, 0x28)}},
        {"~", true, {key(0, 0x29)}},
        {"|", true, {key(0, 0x2B)}},
        {"?", true, {key(0, 0x35)}},
        {" ", true, {key(0, 0x39)}},
        // special keys
        {"\b", true, {key(0, 0x0E)}},
        {"\t", true, {key(0, 0x0F)}},
        {"\n", true, {key(0, 0x1C)}},
        {"\r", false, {key(0x8000, 0x1C)}},
        {"\x1b", true, {key(0, 0x01)}},
        {"\x7f", true, {key(0x0100, 0x53)}},
        {utf8(0xF727), true, {key(0x0100, 0x52)}},
        {utf8(0xF729), true, {key(0x0100, 0x47)}},
        {utf8(0xF72B), true, {key(0x0100, 0x4F)}},
        {utf8(0xF72C), true, {key(0x0100, 0x49)}},
        {utf8(0xF72D), false, {key(0x8100, 0x51)}},
        {utf8(0xF700), true, {key(0x0100, 0x48)}},
        {utf8(0xF701), true, {key(0x0100, 0x50)}},
        {utf8(0xF702), true, {key(0x0100, 0x4B)}},
        {utf8(0xF702), false, {key(0x8100, 0x4B)}},
        {utf8(0xF703), true, {key(0x0100, 0x4D)}},
        // modifiers
        {"\x10", true, {key(0, 0x2A)}},
        {"\x11", true, {key(0, 0x1D)}},
        {"\x12", false, {key(0x8000, 0x38)}},
        {"\x17", true, {key(0x0100, 0x5B)}},
        // the lock keys, pressed and released as the server toggles its own
        {"\x14", true, {key(0, 0x3A)}},
        {utf8(0xF739), true, {key(0, 0x45)}},
        {utf8(0xF739), false, {key(0x8000, 0x45)}},
        {utf8(0xF72F), true, {key(0, 0x46)}},
        // function keys
        {utf8(0xF704), true, {key(0, 0x3B)}},
        {utf8(0xF708), true, {key(0, 0x3F)}},
        {utf8(0xF70D), true, {key(0, 0x44)}},
        {utf8(0xF70E), true, {key(0, 0x57)}},
        {utf8(0xF70F), false, {key(0x8000, 0x58)}},
        // no scan code: Unicode
        {"é", true, {uni(0, 0x00E9)}},
        {"é", false, {uni(0x8000, 0x00E9)}},
        {"\x01", true, {uni(0, 0x0001)}},
        {utf8(0xF710), true, {uni(0, 0xF710)}},
        {"€", true, {uni(0, 0x20AC)}},
        // two characters: the first as Unicode, even when it alone has a scan code
        {"ab", true, {uni(0, 'a')}},
        {"éa", false, {uni(0x8000, 0x00E9)}},
        // beyond 16 bits: its two UTF-16 halves
        {utf8(0x1F600), true, {uni(0, 0xD83D), uni(0, 0xDE00)}},
        // nothing for nothing
        {"", true, {}},
        {"", true, {}, true},
        // the numeric keypad: its own codes, Num Lock on (digits, decimal point) and off (navigation)
        {"7", true, {key(0, 0x47)}, true},
        {"8", true, {key(0, 0x48)}, true},
        {"9", true, {key(0, 0x49)}, true},
        {"4", true, {key(0, 0x4B)}, true},
        {"5", true, {key(0, 0x4C)}, true},
        {"6", true, {key(0, 0x4D)}, true},
        {"1", true, {key(0, 0x4F)}, true},
        {"2", true, {key(0, 0x50)}, true},
        {"3", false, {key(0x8000, 0x51)}, true},
        {"0", true, {key(0, 0x52)}, true},
        {".", true, {key(0, 0x53)}, true},
        {",", true, {key(0, 0x53)}, true},
        {"*", true, {key(0, 0x37)}, true},
        {"*", false, {key(0x8000, 0x37)}, true},
        {"-", true, {key(0, 0x4A)}, true},
        {"+", true, {key(0, 0x4E)}, true},
        {"/", true, {key(0x0100, 0x35)}, true},
        {"/", false, {key(0x8100, 0x35)}, true},
        {"\n", true, {key(0x0100, 0x1C)}, true},
        {"\r", false, {key(0x8100, 0x1C)}, true},
        {utf8(0xF729), true, {key(0, 0x47)}, true},
        {utf8(0xF729), false, {key(0x8000, 0x47)}, true},
        {utf8(0xF700), true, {key(0, 0x48)}, true},
        {utf8(0xF72C), true, {key(0, 0x49)}, true},
        {utf8(0xF702), true, {key(0, 0x4B)}, true},
        {utf8(0xF703), true, {key(0, 0x4D)}, true},
        {utf8(0xF72B), true, {key(0, 0x4F)}, true},
        {utf8(0xF701), true, {key(0, 0x50)}, true},
        {utf8(0xF72D), true, {key(0, 0x51)}, true},
        {utf8(0xF727), true, {key(0, 0x52)}, true},
        {"\x7f", true, {key(0, 0x53)}, true},
        // the same texts off the keypad keep their own keys
        {"*", true, {key(0, 0x09)}},
        {"/", true, {key(0, 0x35)}},
        {"7", true, {key(0, 0x08)}},
        {"\n", true, {key(0, 0x1C)}},
        // keypad texts the keypad has no key for keep the table's codes or go out as Unicode
        {"a", true, {key(0, 0x1E)}, true},
        {"=", true, {key(0, 0x0D)}, true},
        {utf8(0xF704), true, {key(0, 0x3B)}, true},
        {"é", true, {uni(0, 0x00E9)}, true},
        {"77", true, {uni(0, '7')}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(evs(input_mapping::key_events(c.text, c.pressed, c.keypad)), c.expected)
            << "text " << QString::fromStdString(c.text).toUcs4().value(0) << " pressed " << c.pressed
            << " keypad " << c.keypad;
}

TEST(KeyMapping, QtKeysBecomeTheTextsTheMappingTakes) {
    const struct {
        int key;
        QString text;
        char32_t expected; // 0: the empty text
    } cases[] = {
        {Qt::Key_A, "a", 'a'},
        {Qt::Key_A, "A", 'A'},
        {Qt::Key_Exclam, "!", '!'},
        {Qt::Key_C, QString(QChar(0x03)), 'c'},           // Ctrl+C
        {Qt::Key_V, QString(QChar(0x16)), 'v'},           // Ctrl+V
        {Qt::Key_BracketLeft, QString(QChar(0x1b)), '['}, // Ctrl+[
        {Qt::Key_F, "", 'f'},                             // Alt+F on some layouts
        {Qt::Key_Eacute, "é", U'é'},
        {Qt::Key_Space, " ", ' '},
        {Qt::Key_Backspace, "\b", 0x08},
        {Qt::Key_Tab, "\t", 0x09},
        {Qt::Key_Backtab, "", 0x09},
        {Qt::Key_Return, "\r", 0x0D},
        {Qt::Key_Enter, "\r", 0x0A},
        {Qt::Key_Escape, QString(QChar(0x1b)), 0x1B},
        {Qt::Key_Delete, QString(QChar(0x7f)), 0x7F},
        {Qt::Key_Shift, "", 0x10},
        {Qt::Key_Control, "", 0x11},
        {Qt::Key_Alt, "", 0x12},
        {Qt::Key_Meta, "", 0x17},
        {Qt::Key_Super_L, "", 0x17},
        {Qt::Key_Up, "", 0xF700},
        {Qt::Key_Down, "", 0xF701},
        {Qt::Key_Left, "", 0xF702},
        {Qt::Key_Right, "", 0xF703},
        {Qt::Key_F1, "", 0xF704},
        {Qt::Key_F5, "", 0xF708},
        {Qt::Key_F12, "", 0xF70F},
        {Qt::Key_Insert, "", 0xF727},
        {Qt::Key_Home, "", 0xF729},
        {Qt::Key_End, "", 0xF72B},
        {Qt::Key_PageUp, "", 0xF72C},
        {Qt::Key_PageDown, "", 0xF72D},
        {Qt::Key_CapsLock, "", 0x14},
        {Qt::Key_NumLock, "", 0xF739},
        {Qt::Key_ScrollLock, "", 0xF72F},
        {Qt::Key_F13, "", 0},
        {Qt::Key_unknown, "", 0},
    };
    for (const auto& c : cases) {
        const QString expected = c.expected ? QString::fromUcs4(&c.expected, 1) : QString();
        EXPECT_EQ(input_mapping::key_text_for(c.key, c.text), expected) << "Qt key 0x" << std::hex << c.key;
    }
}

TEST(KeyMapping, LockKeysBecomeSynchronizeFlags) {
    const struct {
        bool num, caps, scroll;
        uint16_t flags;
    } cases[] = {{false, false, false, 0},
                 {true, false, false, 0x2},
                 {false, true, false, 0x4},
                 {false, false, true, 0x1},
                 {true, true, true, 0x7}};
    for (const auto& c : cases)
        EXPECT_EQ(input_mapping::lock_key_flags(c.num, c.caps, c.scroll), c.flags)
            << c.num << c.caps << c.scroll;
}

// The picture is scaled by the smaller of the two view-to-desktop ratios and centred. For 800 x
// 600 onto 1920 x 1080 that is 800/1920, so the picture is 450 high with 75 above it. The point
// (799, 524) becomes 799 * 2.4 = 1917.6 and (524 - 75) * 2.4 = 1077.6, cut to 1917 and 1077.
// Results outside the desktop are clamped to its edge pixels, so 1920 becomes 1919. A view or
// desktop side of zero or less gives no point.
TEST(PointerMapping, LetterboxedViewOntoTheDesktop) {
    const struct {
        float x, y, vw, vh;
        uint32_t dw, dh;
        bool mapped;
        uint16_t rx, ry;
    } cases[] = {
        // 800 x 600 view of 1920 x 1080: bands of 75 above and below
        {400, 300, 800, 600, 1920, 1080, true, 960, 540},
        {10, 10, 800, 600, 1920, 1080, true, 24, 0},
        {0, 75, 800, 600, 1920, 1080, true, 0, 0},
        {800, 600, 800, 600, 1920, 1080, true, 1919, 1079},
        {799, 524, 800, 600, 1920, 1080, true, 1917, 1077},
        {400, 40, 800, 600, 1920, 1080, true, 960, 0},      // inside the top band
        {400, 580, 800, 600, 1920, 1080, true, 960, 1079},  // inside the bottom band
        {-50, -50, 800, 600, 1920, 1080, true, 0, 0},       // a drag beyond the view
        // 1600 x 600 view of 1024 x 768: bars of 400 left and right
        {400, 300, 1600, 600, 1024, 768, true, 0, 384},     // edge of the left bar
        {200, 300, 1600, 600, 1024, 768, true, 0, 384},     // inside the left bar
        {1400, 0, 1600, 600, 1024, 768, true, 1023, 0},     // inside the right bar
        {800, 300, 1600, 600, 1024, 768, true, 512, 384},
        {1200, 600, 1600, 600, 1024, 768, true, 1023, 767}, // bottom right corner of the picture
        // same aspect: no bars
        {0, 0, 1024, 768, 1024, 768, true, 0, 0},
        {1023.9f, 767.9f, 1024, 768, 1024, 768, true, 1023, 767},
        // degenerate
        {1, 1, 0, 600, 1920, 1080, false, 0, 0},
        {1, 1, 800, -1, 1920, 1080, false, 0, 0},
        {1, 1, 800, 600, 0, 1080, false, 0, 0},
        {1, 1, 800, 600, 1920, 0, false, 0, 0},
    };
    for (const auto& c : cases) {
        const auto p = input_mapping::map_to_desktop(c.x, c.y, c.vw, c.vh, c.dw, c.dh);
        // Stops the test at the first wrong outcome. The check on p below is still needed, because
        // the degenerate rows expect no value and must not be dereferenced.
        ASSERT_EQ(p.has_value(), c.mapped) << c.x << "," << c.y << " in " << c.vw << "x" << c.vh;
        if (p) {
            EXPECT_EQ(p->x, c.rx) << c.x << "," << c.y << " in " << c.vw << "x" << c.vh;
            EXPECT_EQ(p->y, c.ry) << c.x << "," << c.y << " in " << c.vw << "x" << c.vh;
        }
    }
}

TEST(PointerMapping, WheelButtonsAndSizes) {
    // The size of dy does not matter, just its sign: 120 and 2.5 both give one step up. 0x0278 is
    // 0x0200 plus 0x78, which is 120. 0x0388 is 0x0200 plus 0x188, which is -120 in nine-bit two's
    // complement (512 - 120 = 392). A dy of 0 gives no flags.
    const struct {
        float dy;
        std::optional<uint16_t> flags;
    } wheel[] = {{120, 0x0278}, {2.5f, 0x0278}, {-0.1f, 0x0388}, {-120, 0x0388}, {0, std::nullopt}};
    for (const auto& c : wheel)
        EXPECT_EQ(input_mapping::wheel_flags(c.dy), c.flags) << c.dy;

    // Buttons 1 to 3 have a flag. The neighbours 0 and 4 have none, which the mouse handler relies
    // on to send a plain move for other buttons.
    const struct {
        int button;
        std::optional<uint16_t> flag;
    } buttons[] = {{1, 0x1000}, {2, 0x2000}, {3, 0x4000}, {0, std::nullopt}, {4, std::nullopt}};
    for (const auto& c : buttons)
        EXPECT_EQ(input_mapping::button_flag(c.button), c.flag) << c.button;

    // Logical size times scale, rounded to the nearest pixel and held between 200 and 8192. So
    // 1001 x 701 at 1.25 is 1251.25 x 876.25 and becomes 1251 x 876, 100 is raised to 200, and
    // 6000 at 2.0 is lowered from 12000 to 8192.
    const struct {
        float w, h;
        double scale;
        uint32_t pw, ph;
    } sizes[] = {{1000, 700, 1.5, 1500, 1050}, {100, 100, 1.0, 200, 200},    {6000, 6000, 2.0, 8192, 8192},
                 {800.5f, 600.4f, 1.0, 801, 600}, {199.5f, 8192.4f, 1.0, 200, 8192}, {1001, 701, 1.25, 1251, 876}};
    for (const auto& c : sizes) {
        const auto s = input_mapping::physical_size(c.w, c.h, c.scale);
        EXPECT_EQ(s.width, c.pw) << c.w << "x" << c.h << " at " << c.scale;
        EXPECT_EQ(s.height, c.ph) << c.w << "x" << c.h << " at " << c.scale;
    }
}

// The modifiers have to be down before Delete and stay down until it is up again, or the remote
// side would not see the combination. Delete carries 0x0100 in both directions, so its release is
// 0x8100.
TEST(KeyMapping, CtrlAltDelPressesThenReleasesInReverse) {
    EXPECT_EQ(evs(input_mapping::ctrl_alt_del_sequence()),
              (std::vector<Ev>{key(0, 0x1D), key(0, 0x38), key(0x0100, 0x53), key(0x8100, 0x53), key(0x8000, 0x38),
                               key(0x8000, 0x1D)}));
}

// The handlers against a real queue registered for the engine's active tab.
class InputHandlers : public ::testing::Test {
  protected:
    // The number also appears in the resize log lines compared below, so the two have to change
    // together.
    static constexpr uint32_t kTab = 4242;

    // The sessions object must exist before the first call of engine(), which dereferences it. The
    // desktop size is needed as well: pointer and wheel input is dropped while a side of it is 0.
    void SetUp() override {
        // Trace level lets through every message of this target. The sink holds a pointer to the
        // fixture and appends to lines_, so it has to be replaced before the fixture goes away.
        logging::init_with(*logging::Filter::parse("NorvakRDP=trace"), false,
                           [this](const std::string& line) { lines_.push_back(line); });
        window_ = MainWindow::create_headless({1000, 700}, 1.5);
        controller_.window = window_->weak();
        controller_.sessions = std::make_shared<SessionRegistries>();
        queue_ = std::make_shared<rdp::InputQueue>();
        rdp::register_input_channel(engine(), kTab, queue_);
        rdp::activate_tab(engine(), kTab);
        queue_->set_desktop_size({1920, 1080});
    }
    // Undoes the registration and installs a sink that captures nothing. Without that, a later log
    // line would call the old sink and write to a destroyed lines_.
    void TearDown() override {
        rdp::activate_tab(engine(), -1);
        rdp::unregister_input_channel(engine(), kTab);
        logging::init_with(logging::Filter::nothing(), false, [](const std::string&) {});
    }
    // Empties the fixture's queue and returns its events in order. A second call in the same test
    // therefore sees just what was queued since the first.
    std::vector<Ev> drain() {
        std::vector<Ev> out;
        while (auto e = queue_->try_receive())
            out.push_back(ev(*e));
        return out;
    }
    // Log messages, without the time, level and target in front.
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& line : lines_) {
            // The marker is 11 characters long, hence the offset. A line without it is kept whole,
            // so unexpected output makes a comparison fail instead of disappearing.
            const auto at = line.find("NorvakRDP: ");
            out.push_back(at == std::string::npos ? line : line.substr(at + 11));
        }
        return out;
    }

    // Declared first, so it is constructed before the window and the controller and destroyed
    // after them.
    TempHome home_;
    MainWindowPtr window_;
    Controller controller_;
    rdp::EngineState& engine() { return *controller_.sessions->engine; }
    // The same queue object that SetUp registers with the engine. Holding it here lets a test fill
    // it, set its desktop size and read back what the handlers sent.
    rdp::InputSender queue_;
    std::vector<std::string> lines_;
};

// Five calls give four events but five log lines. Qt::Key_unknown has no text, so it is logged
// with an empty key and queues nothing. The letters are masked in the log, while the arrow shows
// up as its private-use code.
TEST_F(InputHandlers, KeysQueueOneEventAndLogIt) {
    on_rdp_key_event(controller_, KeyPress{Qt::Key_A, "a", 0}, true);
    on_rdp_key_event(controller_, KeyPress{Qt::Key_Left, "", 0}, false);
    on_rdp_key_event(controller_, KeyPress{Qt::Key_Eacute, "é", 0}, true);
    on_rdp_key_event(controller_, KeyPress{Qt::Key_unknown, "", 0}, true);
    // The keypad modifier has to reach the mapping: it makes "*" scan code 0x37, where the main
    // keyboard would give 0x09.
    on_rdp_key_event(controller_, KeyPress{Qt::Key_Asterisk, "*", Qt::KeypadModifier}, true);
    EXPECT_EQ(drain(), (std::vector<Ev>{key(0, 0x1E), key(0x8100, 0x4B), uni(0, 0xE9), key(0, 0x37)}));
    EXPECT_EQ(messages(), (std::vector<std::string>{
                              "RDP Keyboard Event: key='*', is_down=true",
                              "RDP Keyboard Event: key='\\u{f702}', is_down=false",
                              "RDP Keyboard Event: key='*', is_down=true",
                              "RDP Keyboard Event: key='', is_down=true",
                              "RDP Keyboard Event: key='*', is_down=true",
                          }));
}

// Printable characters, the space included, become one star each, so the log shows how many were
// typed but not which. Counting is by character, not byte: "é" is two bytes in UTF-8 and one star.
// Control and private-use characters are written as hexadecimal escapes.
TEST(KeyMapping, KeyLogHidesTypedCharacters) {
    const struct {
        std::string text;
        std::string logged;
    } cases[] = {
        {"a", "*"},          {"P", "*"},          {"é", "*"},           {" ", "*"},
        {"ab", "**"},        {"", ""},            {"\x1b", "\\u{1b}"}, {"\t", "\\u{9}"},
        {"\x7f", "\\u{7f}"}, {utf8(0xF702), "\\u{f702}"}, {utf8(0xF708), "\\u{f708}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(input_mapping::loggable_key_text(c.text), c.logged) << c.logged;
}

// A button call queues a move to the mapped point and then the button at the same point. For the
// mouse 0x8000 marks a press, the reverse of its meaning for keys: button 1 down is 0x9000 and up
// is 0x1000. The seven calls give 2 + 2 + 2 + 2 + 1 + 1 + 0 = 10 events.
TEST_F(InputHandlers, PointerMovesFirstThenTheButton) {
    on_rdp_mouse_event(controller_, 400, 300, 800, 600, 1, true, false);
    on_rdp_mouse_event(controller_, 400, 300, 800, 600, 1, false, false);
    on_rdp_mouse_event(controller_, 10, 10, 800, 600, 2, true, false);
    on_rdp_mouse_event(controller_, 800, 600, 800, 600, 3, false, false);
    on_rdp_mouse_event(controller_, 100, 100, 800, 600, 0, true, false); // back / forward: the move alone
    on_rdp_mouse_event(controller_, 400, 300, 800, 600, 0, false, true);
    on_rdp_mouse_event(controller_, 400, 300, 0, 600, 1, true, false); // degenerate view: nothing
    EXPECT_EQ(drain(), (std::vector<Ev>{mouse(0x0800, 960, 540), mouse(0x9000, 960, 540), mouse(0x0800, 960, 540),
                                        mouse(0x1000, 960, 540), mouse(0x0800, 24, 0), mouse(0xA000, 24, 0),
                                        mouse(0x0800, 1919, 1079), mouse(0x4000, 1919, 1079), mouse(0x0800, 240, 60),
                                        mouse(0x0800, 960, 540)}));
    const auto m = messages();
    // Four of the seven calls had a usable button and a valid view, and just those are logged. The
    // size is asserted first because m[3] is read below.
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[0], "RDP Mouse Click Event: btn=1, is_down=true, x=400, y=300, final_x=960, final_y=540");
    EXPECT_EQ(m[3], "RDP Mouse Click Event: btn=3, is_down=false, x=800, y=600, final_x=1919, final_y=1079");
}

// The last two arguments are the horizontal and vertical deltas. The horizontal one has no effect:
// 30 beside -0.1 still gives one step down, and 120 beside 0 queues nothing. The wheel event
// carries the mapped position itself, so no move goes ahead of it.
TEST_F(InputHandlers, WheelOneStepPerEventNoMove) {
    on_rdp_wheel_event(controller_, 400, 300, 800, 600, 0, 2.5f);
    on_rdp_wheel_event(controller_, 400, 300, 800, 600, 30, -0.1f);
    on_rdp_wheel_event(controller_, 400, 300, 800, 600, 120, 0);
    EXPECT_EQ(drain(), (std::vector<Ev>{mouse(0x0278, 960, 540), mouse(0x0388, 960, 540)}));
    EXPECT_TRUE(messages().empty());
}

TEST_F(InputHandlers, CtrlAltDelQueuesSixAndLogs) {
    on_send_ctrl_alt_del(controller_);
    // Compares with the sequence function itself; the codes and their order are pinned down in the
    // KeyMapping test.
    EXPECT_EQ(drain(), evs(input_mapping::ctrl_alt_del_sequence()));
    EXPECT_EQ(messages(), (std::vector<std::string>{"Sent Ctrl+Alt+Del sequence"}));
}

// The scale is read from the window at each call, so a change of geometry takes effect with the
// next resize. The call with width 0 leaves neither an event nor a log line.
TEST_F(InputHandlers, ResizeUsesTheWindowScale) {
    on_rdp_resize(controller_, 1000, 700);
    window_->set_headless_geometry({100, 100}, 1.0);
    on_rdp_resize(controller_, 100, 100);
    window_->set_headless_geometry({100, 100}, 2.0);
    on_rdp_resize(controller_, 6000, 6000);
    on_rdp_resize(controller_, 0, 600);
    EXPECT_EQ(drain(), (std::vector<Ev>{resize(1500, 1050), resize(200, 200), resize(8192, 8192)}));
    EXPECT_EQ(messages(), (std::vector<std::string>{
                              "rdp_resize: view 1000x700 logical, scale 1.50 -> 1500x1050 physical (tab 4242)",
                              "rdp_resize: view 100x100 logical, scale 1.00 -> 200x200 physical (tab 4242)",
                              "rdp_resize: view 6000x6000 logical, scale 2.00 -> 8192x8192 physical (tab 4242)",
                          }));
    window_.reset(); // the window gone: scale 1
    // A scale left over from the earlier calls would show here: at 2.0 the event would be 1280 x
    // 960.
    on_rdp_resize(controller_, 640, 480);
    EXPECT_EQ(drain(), (std::vector<Ev>{resize(640, 480)}));
}

// Tab 77 is active but has no queue, while the queue of kTab stays registered throughout. The
// handlers must not fall back to that one.
TEST_F(InputHandlers, NothingWithoutAnActiveTabOrQueue) {
    for (int32_t tab : {-1, 77}) { // none active; active without a queue
        rdp::activate_tab(engine(), tab);
        on_rdp_key_event(controller_, KeyPress{Qt::Key_A, "a", 0}, true);
        on_rdp_mouse_event(controller_, 1, 1, 800, 600, 1, true, false);
        on_rdp_wheel_event(controller_, 1, 1, 800, 600, 0, 1);
        on_send_ctrl_alt_del(controller_);
        on_rdp_resize(controller_, 800, 600);
    }
    EXPECT_TRUE(drain().empty());
    // The log stays empty too. Without a queue a key is not even logged, unlike an unknown key on
    // an active tab, which is logged although it queues nothing.
    EXPECT_TRUE(messages().empty());
}

// The test thread is the one that reads the queue, so a handler that waited for room would hang
// here.
TEST_F(InputHandlers, AFullQueueDropsWithoutWaiting) {
    for (size_t i = 0; i < rdp::InputQueue::kCapacity; ++i)
        ASSERT_TRUE(queue_->try_send(RdpInputEvent::keyboard(0, 1)));
    on_send_ctrl_alt_del(controller_); // must return at once, the six events dropped
    on_rdp_key_event(controller_, KeyPress{Qt::Key_A, "a", 0}, true);
    // Exactly the capacity means that neither the six events nor the "a" got in, and that nothing
    // already queued was pushed out.
    EXPECT_EQ(drain().size(), rdp::InputQueue::kCapacity);
    // Once the queue has been drained, input flows again. The dropped "a" is not sent late: the
    // "b", 0x30, is the single event.
    on_rdp_key_event(controller_, KeyPress{Qt::Key_B, "b", 0}, true);
    EXPECT_EQ(drain(), (std::vector<Ev>{key(0, 0x30)}));
}

// Each tab's queue carries its own session's desktop size: the pointer maps with the active tab's, whatever
// another session painted last.
TEST_F(InputHandlers, PointerMapsWithTheActiveTabsOwnDesktop) {
    constexpr uint32_t kOther = 4243;
    auto other = std::make_shared<rdp::InputQueue>();
    rdp::register_input_channel(engine(), kOther, other);
    // Both sizes are set before the first event, the other tab's last. A size shared between tabs
    // would map the first move to 640, 400 instead of 372, 326.
    queue_->set_desktop_size({744, 652});
    other->set_desktop_size({1280, 800});
    on_rdp_mouse_event(controller_, 400, 300, 800, 600, 0, false, true);
    rdp::activate_tab(engine(), kOther);
    on_rdp_mouse_event(controller_, 400, 300, 800, 600, 0, false, true);
    EXPECT_EQ(drain(), (std::vector<Ev>{mouse(0x0800, 372, 326)}));
    // drain() reads the fixture's queue, so the second one is emptied by hand. The expected point
    // follows from a scale of 800/1280 = 0.625 and a band of 50: 400 / 0.625 = 640 and (300 - 50)
    // / 0.625 = 400.
    std::vector<Ev> sent;
    while (auto e = other->try_receive())
        sent.push_back(ev(*e));
    EXPECT_EQ(sent, (std::vector<Ev>{mouse(0x0800, 640, 400)}));
    // TearDown unregisters kTab alone, so this tab has to be removed here.
    rdp::unregister_input_channel(engine(), kOther);
}

TEST_F(InputHandlers, UnknownDesktopSizeDropsPointerInput) {
    // One side of 0 is enough to make the size unusable, even though the other is valid.
    queue_->set_desktop_size({0, 1080});
    on_rdp_mouse_event(controller_, 1, 1, 800, 600, 1, true, false);
    on_rdp_wheel_event(controller_, 1, 1, 800, 600, 0, 1);
    EXPECT_TRUE(drain().empty());
}
