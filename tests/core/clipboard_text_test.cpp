#include <gtest/gtest.h>
#include <random>
#include <thread>

#include "rdp/clipboard_order.h"
#include "rdp/clipboard_text.h"
#include "rdp/local_clipboard.h"
#include "support/event_loop.h"
#include "text.h"

using namespace rdp::clipboard;

namespace {
std::vector<uint8_t> bytes(std::initializer_list<int> list) {
    std::vector<uint8_t> out;
    for (int b : list)
        out.push_back(static_cast<uint8_t>(b));
    return out;
}
} // namespace

TEST(ClipboardText, ChoosesUnicodeWhereverItStands) {
    // A result of 0 means that no text format was offered.
    const struct {
        std::vector<uint32_t> offered;
        uint32_t chosen;
    } cases[] = {
        {{1, 13}, 13}, {{13, 1}, 13}, {{49161, 7, 13}, 13}, {{1}, 1}, {{7, 1, 8}, 1}, {{}, 0}, {{7, 8}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(choose_text_format(c.offered), c.chosen);
}

TEST(ClipboardText, DecodesServerData) {
    const struct {
        uint32_t format;
        std::vector<uint8_t> data;
        // nullopt is a refusal, while "" is valid text of no length. In the surrogate row the
        // bytes 3D D8 00 DE are the units D83D and DE00, which join to U+1F600, four bytes in
        // UTF-8.
        std::optional<std::string> text;
    } cases[] = {
        {13, bytes({0x61, 0, 0x62, 0, 0, 0}), "ab"},
        {13, bytes({0x61, 0, 0x62, 0, 0}), std::nullopt},        // odd length
        {13, bytes({0x61}), std::nullopt},                       // too short
        {13, bytes({0, 0, 0, 0}), ""},                           // zero units only
        {13, bytes({0x61, 0}), "a"},                             // no terminator
        {13, bytes({0x3D, 0xD8, 0x00, 0xDE, 0, 0}), "\xF0\x9F\x98\x80"}, // a surrogate pair
        {13, bytes({0x3D, 0xD8, 0x61, 0, 0, 0}), std::nullopt},  // unpaired high surrogate
        {13, bytes({0x00, 0xDE, 0, 0}), std::nullopt},           // lone low surrogate
        {13, bytes({0x61, 0, 0, 0, 0x62, 0}), std::string("a\0b", 3)}, // only trailing zero units go
        {1, bytes({0x61, 0x62, 0x63, 0, 0}), "abc"},
        {1, bytes({0xE9}), std::nullopt},                        // Latin-1, not UTF-8
        {1, bytes({0, 0}), ""},
        {1, bytes({0xC3, 0xA9}), "\xC3\xA9"},
        {7, bytes({0x61, 0}), std::nullopt},                     // a format that was not asked for
    };
    for (const auto& c : cases) {
        auto got = decode_text(c.format, c.data.data(), c.data.size());
        if (c.text && got)
            EXPECT_EQ(*got, *c.text);
        else if (!c.text)
            EXPECT_FALSE(got.has_value()) << "format " << c.format << " size " << c.data.size();
        else
            ADD_FAILURE() << "expected text for format " << c.format << " size " << c.data.size();
    }
    // A null pointer is refused even when the size claims there is data.
    EXPECT_EQ(decode_unicode_text(nullptr, 4), std::nullopt);
}

TEST(ClipboardText, EncodesLocalText) {
    auto unicode = encode_unicode_text("h\xC3\xA9llo");
    ASSERT_TRUE(unicode.has_value());
    EXPECT_EQ(unicode->size(), 12u); // five units and the zero unit
    EXPECT_EQ(*unicode, bytes({'h', 0, 0xE9, 0, 'l', 0, 'l', 0, 'o', 0, 0, 0}));
    EXPECT_EQ(encode_plain_text("abc"), bytes({'a', 'b', 'c', 0}));
    // The limit counts units without the closing zero: "abc" passes with a limit of 3 although
    // four units are written.
    EXPECT_FALSE(encode_unicode_text("abcd", 3).has_value()); // over the unit limit
    EXPECT_TRUE(encode_unicode_text("abc", 3).has_value());
}

TEST(ClipboardText, RandomServerDataNeverBreaksDecoding) {
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> byte(0, 255), len(0, 64), fmt(0, 2);
    const uint32_t formats[] = {1, 13, 7};
    for (int round = 0; round < 20000; ++round) {
        std::vector<uint8_t> data(static_cast<size_t>(len(rng)));
        for (auto& b : data)
            b = static_cast<uint8_t>(round % 3 == 0 ? (byte(rng) & 0x3F) | 0x80 : byte(rng));
        auto decoded = decode_text(formats[fmt(rng)], data.data(), data.size());
        if (decoded) {
            EXPECT_TRUE(text::is_valid_utf8(*decoded));
        }
    }
    // A large response decodes without trouble.
    std::vector<uint8_t> big(8 * 1024 * 1024, 'x');
    big.push_back(0);
    auto decoded = decode_plain_text(big.data(), big.size());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->size(), 8u * 1024 * 1024);
}

TEST(LocalClipboard, ReadsAndWritesFromAnotherThread) {
    auto opened = rdp::LocalClipboard::open();
    ASSERT_TRUE(opened.ok()) << opened.error().text;
    std::atomic<bool> done{false};
    std::string read_back;
    Status write_status;
    std::thread worker([&] {
        auto clip = rdp::LocalClipboard::open();
        write_status = clip->write_text("h\xC3\xA9llo w\xC3\xB6rld \xE2\x9C\x93");
        auto text = clip->read_text();
        // A read error is put into the compared string, so a failure shows its text.
        read_back = text.ok() ? text.value() : "<" + text.error().text + ">";
        done = true;
    });
    // Runs the event loop until the worker is done; joining at once would leave its clipboard
    // calls unanswered. After join() the results can be read without a lock.
    ASSERT_TRUE(wait_until([&] { return done.load(); }));
    worker.join();
    EXPECT_TRUE(write_status.ok());
    EXPECT_EQ(read_back, "h\xC3\xA9llo w\xC3\xB6rld \xE2\x9C\x93");
}

TEST(LocalClipboard, AnUnansweredUiThreadIsAnErrorNotAHang) {
    // The UI thread is blocked in join() and never runs the posted read: the worker gives up.
    std::string error;
    // The worker's open() fails by itself after waiting, which is what lets the join() below
    // return.
    std::thread worker([&] {
        auto clip = rdp::LocalClipboard::open();
        error = clip.ok() ? "opened" : clip.error().text;
    });
    worker.join();
    EXPECT_EQ(error, "the UI thread did not answer");
    QCoreApplication::processEvents(); // runs the late closure; its promise has no waiter any more
}

// What the monitor announces, over the orders in which a user's copies, the server's copies and the
// monitor's polls can come.
TEST(ClipboardOrder, TheNewestCopyWinsAndNothingEchoes) {
    // ServerCopy is both halves of the server's announcement at once: it begins, then the desktop's text
    // at that moment is read.
    enum class Step { LocalCopy, ServerCopy, ServerCopyBegins, ServerCopyRead, WrittenFromServer, Poll };
    struct Event {
        Step step;
        std::string text;       // the text copied or written; for a poll, what it finds
        bool announced = false; // for a poll: whether it announces
    };
    const struct {
        const char* name;
        std::vector<Event> events;
    } cases[] = {
        {"a local copy is announced once",
         {{Step::LocalCopy, "a"}, {Step::Poll, "a", true}, {Step::Poll, "a"}}},
        {"the server's text showing up locally is not announced back",
         {{Step::ServerCopy, ""}, {Step::WrittenFromServer, "s"}, {Step::Poll, "s"}, {Step::Poll, "s"}}},
        // The user copied locally, then on the server, before the monitor's poll saw the local copy: the
        // server's copy is the newer one, and the late poll must not replace it with the older local text.
        {"a local copy noticed after the server's newer copy is not announced",
         {{Step::LocalCopy, "old"}, {Step::ServerCopy, "old"}, {Step::Poll, "old"}}},
        {"... nor once the server's text has arrived",
         {{Step::LocalCopy, "old"},
          {Step::ServerCopy, "old"},
          {Step::WrittenFromServer, "new"},
          {Step::Poll, "new"}}},
        {"a local copy made after the server's copy is announced",
         {{Step::ServerCopy, ""},
          {Step::WrittenFromServer, "s"},
          {Step::Poll, "s"},
          {Step::LocalCopy, "mine"},
          {Step::Poll, "mine", true}}},
        {"copying the server's text again locally after a local copy is announced",
         {{Step::ServerCopy, ""},
          {Step::WrittenFromServer, "s"},
          {Step::Poll, "s"},
          {Step::LocalCopy, "mine"},
          {Step::Poll, "mine", true},
          {Step::LocalCopy, "s"},
          {Step::Poll, "s", true}}},
        // The poll read the desktop before the server's announcement was handled and decides while it is:
        // what it read may be older than the server's copy, so the next poll decides.
        {"a poll deciding while the server's copy is handled waits for the next",
         {{Step::LocalCopy, "old"},
          {Step::ServerCopyBegins, ""},
          {Step::Poll, "old"},
          {Step::ServerCopyRead, ""},
          {Step::Poll, "old"},
          {Step::WrittenFromServer, "new"},
          {Step::Poll, "new"}}},
    };
    for (const auto& c : cases) {
        rdp::ClipboardOrder order;
        std::string desktop; // what the desktop's clipboard holds
        for (size_t i = 0; i < c.events.size(); ++i) {
            const Event& e = c.events[i];
            switch (e.step) {
            case Step::LocalCopy:
                desktop = e.text;
                break;
            case Step::ServerCopy:
                order.server_copying();
                order.server_copied(desktop.empty() ? std::nullopt : std::optional(desktop));
                break;
            case Step::ServerCopyBegins:
                order.server_copying();
                break;
            case Step::ServerCopyRead:
                order.server_copied(desktop.empty() ? std::nullopt : std::optional(desktop));
                break;
            case Step::WrittenFromServer:
                order.written_from_server(e.text);
                desktop = e.text;
                break;
            case Step::Poll:
                ASSERT_EQ(desktop, e.text) << c.name;
                EXPECT_EQ(order.local_change(desktop), e.announced) << c.name << ", event " << i;
                break;
            }
        }
    }
}
