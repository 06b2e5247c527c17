// The clipboard channel's callbacks against a recording channel, the desktop clipboard of the offscreen
// platform and the engine's real registries and input queues. The server's PDUs are raised as FreeRDP
// raises them, through the callbacks the channel's connection installed.
#include <QClipboard>
#include <QGuiApplication>
#include <freerdp/client/cliprdr.h>
#include <freerdp/freerdp.h>
#include <gtest/gtest.h>
#include <mutex>
#include <random>
#include <thread>

#include "log.h"
#include "rdp/clipboard.h"
#include "rdp/display.h"
#include "rdp/engine_state.h"
#include "rdp/session_context.h"
#include "support/event_loop.h"
#include "text.h"

namespace {

// What the client sent on the channel, in order.
struct Sent {
    // Names the kind of PDU. The other fields are filled only where that kind has them: flags and
    // data by responses, formats by a format list or, with a single id, by a data request.
    std::string what;
    uint16_t flags = 0;
    std::vector<uint8_t> data;
    std::vector<uint32_t> formats;
};

// Fills in the Client callbacks through which the code under test sends, and turns each call into
// a Sent entry. The lambdas capture nothing, because the context holds plain C function pointers;
// they find their recorder through the context pointer they are given.
struct RecordingChannel {
    CliprdrClientContext cliprdr{};
    std::mutex mutex;
    std::vector<Sent> sent;

    RecordingChannel() {
        cliprdr.ClientCapabilities = [](CliprdrClientContext* c, const CLIPRDR_CAPABILITIES*) -> UINT {
            return self(c)->note({"capabilities"});
        };
        cliprdr.ClientFormatList = [](CliprdrClientContext* c, const CLIPRDR_FORMAT_LIST* list) -> UINT {
            Sent s{"format list"};
            for (uint32_t i = 0; i < list->numFormats; ++i)
                s.formats.push_back(list->formats[i].formatId);
            return self(c)->note(s);
        };
        cliprdr.ClientFormatListResponse = [](CliprdrClientContext* c, const CLIPRDR_FORMAT_LIST_RESPONSE* r) -> UINT {
            return self(c)->note({"list response", r->common.msgFlags});
        };
        cliprdr.ClientFormatDataRequest = [](CliprdrClientContext* c, const CLIPRDR_FORMAT_DATA_REQUEST* r) -> UINT {
            // A data response does not name its format, so the id is kept on the context here.
            // Tests that raise a response without a request before it set the same field by hand.
            c->lastRequestedFormatId = r->requestedFormatId;
            return self(c)->note({"data request", 0, {}, {r->requestedFormatId}});
        };
        cliprdr.ClientFormatDataResponse = [](CliprdrClientContext* c, const CLIPRDR_FORMAT_DATA_RESPONSE* r) -> UINT {
            // A refusal may come without a buffer, so data stays empty unless the pointer is set.
            Sent s{"data response", r->common.msgFlags};
            if (r->requestedFormatData)
                s.data.assign(r->requestedFormatData, r->requestedFormatData + r->common.dataLen);
            return self(c)->note(s);
        };
    }
    // Valid only while cliprdr is the first member, so that the address of the context is also the
    // address of the recorder. The static_assert below the struct holds this in place.
    static RecordingChannel* self(CliprdrClientContext* c) { return reinterpret_cast<RecordingChannel*>(c); }
    // Sends can come from the thread in off_ui while the test thread owns the recorder, hence the
    // lock here and in take().
    UINT note(Sent s) {
        std::lock_guard lock(mutex);
        sent.push_back(std::move(s));
        return CHANNEL_RC_OK;
    }
    std::vector<Sent> take() {
        std::lock_guard lock(mutex);
        // Leaves an empty list behind, so each take() returns only what was sent since the one
        // before.
        return std::exchange(sent, {});
    }
};
static_assert(offsetof(RecordingChannel, cliprdr) == 0);

// Runs a channel callback the way FreeRDP does, off the UI thread, while the UI thread serves the clipboard.
void off_ui(const std::function<void()>& fn) {
    std::atomic<bool> done{false};
    std::thread t([&] {
        fn();
        done = true;
    });
    // Waiting must keep the event loop running: the callback may need the UI thread to reach the
    // clipboard, and a bare join() would block that thread. If the wait times out the test is
    // marked failed but still joins, so the references captured by the thread stay valid.
    EXPECT_TRUE(wait_until([&] { return done.load(); }));
    t.join();
}

void set_local(const QString& text) { QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard); }
QString local() { return QGuiApplication::clipboard()->text(QClipboard::Clipboard); }

// Takes ints so that characters and values such as 0xE9 can stand in one list without a cast; each
// is cut to its low eight bits.
std::vector<uint8_t> bytes(std::initializer_list<int> list) {
    std::vector<uint8_t> out;
    for (int b : list)
        out.push_back(static_cast<uint8_t>(b));
    return out;
}

// Builds one session around a recording channel: an instance with its context, the engine's
// registries under kTab and an input queue the test reads itself. A test calls cliprdr_connected
// first, then raises server PDUs through channel.cliprdr and looks at channel.take(), the desktop
// clipboard, announced() or logged().
class ClipboardChannel : public ::testing::Test {
  protected:
    void SetUp() override {
        // At 20 ms a poll, the fixed waits of 100 and 150 ms in the tests cover about five and
        // seven polls, enough for an unwanted announcement to show up.
        rdp::clipboard::set_monitor_interval_ms(20);
        logging::init_with(*logging::Filter::parse("NorvakRDP::rdp::clipboard=info"), false, [this](const std::string& l) {
            std::lock_guard lock(log_mutex);
            // Removes the first 28 characters and then the padding before the level, so that a
            // stored line begins with "INFO" and can be compared whole. The line must be at least
            // 28 characters long, or substr throws.
            std::string rest = l.substr(28); // without the time
            log.push_back(rest.substr(rest.find_first_not_of(' ')));
        });
        // A real instance and the session context its channels belong to, as a session thread makes them.
        instance_ = freerdp_new();
        // Has to come before freerdp_context_new, which allocates by the instance's ContextSize
        // and calls its ContextNew.
        ffi_prepare_instance(instance_);
        ASSERT_TRUE(freerdp_context_new(instance_));
        session.instance = instance_;
        session.engine = engine;
        // The context is given the address of a fixture member, which is why TearDown sets it back
        // to null before freeing the instance.
        ffi_context_set_user(context(), &session);
        rdp::register_instance(*engine, kTab, instance());
        queue = std::make_shared<rdp::InputQueue>();
        rdp::register_input_channel(*engine, kTab, queue);
    }
    void TearDown() override {
        // The clipboard is deactivated first, while the registries, the queue and the context it
        // works with are all still in place. The log callback goes last: it captures this fixture
        // and must not outlive it.
        rdp::deactivate_clipboard_for_cliprdr(*engine, &channel.cliprdr);
        rdp::unregister_input_channel(*engine, kTab);
        rdp::unregister_instance(*engine, kTab);
        ffi_context_set_user(context(), nullptr);
        ffi_free_instance(instance_);
        logging::init_with(logging::Filter::nothing(), false, {});
    }
    freerdp* instance() { return instance_; }
    rdpContext* context() { return ffi_get_context(instance_); }
    bool logged(const std::string& line) {
        std::lock_guard lock(log_mutex);
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    // Takes events off the queue until it meets a clipboard change of this very channel, dropping
    // others on the way. It does not wait, so callers poll it. True leaves later events queued;
    // false means the queue was emptied.
    bool announced() {
        while (auto e = queue->try_receive())
            if (e->kind == rdp::RdpInputEvent::Kind::ClipboardChanged && e->clipboard == &channel.cliprdr)
                return true;
        return false;
    }

    static constexpr uint32_t kTab = 41;
    freerdp* instance_ = nullptr;
    std::shared_ptr<rdp::EngineState> engine = std::make_shared<rdp::EngineState>();
    rdp::SessionContext session;
    RecordingChannel channel;
    std::shared_ptr<rdp::InputQueue> queue;
    std::mutex log_mutex;
    std::vector<std::string> log;
};

} // namespace

TEST_F(ClipboardChannel, ServerFormatListsAreAnsweredAndTextRequested) {
    rdp::cliprdr_connected(session, &channel.cliprdr);
    // Format 13 is Unicode text and 1 is plain text. Unicode wins in either order, and 1 is
    // requested only when 13 is absent. An empty list, or one with neither, is still acknowledged
    // but leads to no request.
    const struct {
        std::vector<uint32_t> offered;
        std::optional<uint32_t> requested;
    } cases[] = {{{1, 13}, 13}, {{13, 1}, 13}, {{1}, 1}, {{}, std::nullopt}, {{7, 49283}, std::nullopt}};
    for (const auto& c : cases) {
        std::vector<CLIPRDR_FORMAT> formats;
        for (uint32_t id : c.offered)
            formats.push_back({id, nullptr});
        CLIPRDR_FORMAT_LIST list{};
        list.numFormats = static_cast<UINT32>(formats.size());
        list.formats = formats.data();
        channel.cliprdr.ServerFormatList(&channel.cliprdr, &list);
        auto sent = channel.take();
        ASSERT_GE(sent.size(), 1u);
        // The recording was not emptied after connecting, so this also requires that connecting
        // itself sent nothing. The acknowledgement has to precede the data request.
        EXPECT_EQ(sent[0].what, "list response");
        EXPECT_EQ(sent[0].flags, 1);
        if (c.requested) {
            ASSERT_EQ(sent.size(), 2u);
            EXPECT_EQ(sent[1].what, "data request");
            EXPECT_EQ(sent[1].formats, std::vector<uint32_t>{*c.requested});
        } else {
            EXPECT_EQ(sent.size(), 1u);
        }
    }
    EXPECT_TRUE(logged("INFO NorvakRDP::rdp::clipboard: cliprdr: no text format in server format list, skipping data request"));
}

TEST_F(ClipboardChannel, DataRequestsSendTheLocalText) {
    rdp::cliprdr_connected(session, &channel.cliprdr);
    // Drops anything sent while connecting, so that each take() below holds exactly one response.
    channel.take();
    // Flag 1 marks success and 2 failure. Unicode text goes out as little-endian UTF-16 with a
    // zero unit, so five characters make 12 bytes; plain "abc" gets one zero byte and makes 4.
    // Format 7 is refused without data.
    const struct {
        QString local_text;
        uint32_t format;
        uint16_t flags;
        std::vector<uint8_t> data;
    } cases[] = {
        {QString::fromUtf8("h\xC3\xA9llo"), 13, 1, bytes({'h', 0, 0xE9, 0, 'l', 0, 'l', 0, 'o', 0, 0, 0})},
        {"abc", 1, 1, bytes({'a', 'b', 'c', 0})},
        {"abc", 7, 2, {}},
    };
    for (const auto& c : cases) {
        set_local(c.local_text);
        CLIPRDR_FORMAT_DATA_REQUEST request{};
        request.requestedFormatId = c.format;
        off_ui([&] { channel.cliprdr.ServerFormatDataRequest(&channel.cliprdr, &request); });
        auto sent = channel.take();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].what, "data response");
        EXPECT_EQ(sent[0].flags, c.flags);
        EXPECT_EQ(sent[0].data, c.data);
    }
    // The logged count is the UTF-8 length of the text, not the size sent: the accented word is 6
    // bytes in UTF-8 and 12 on the channel.
    EXPECT_TRUE(logged("INFO NorvakRDP::rdp::clipboard: cliprdr: sending 6 bytes of local clipboard to server"));

    // With nothing on the clipboard the server still gets an answer, a failed one, rather than
    // silence.
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
    CLIPRDR_FORMAT_DATA_REQUEST request{};
    request.requestedFormatId = 13;
    off_ui([&] { channel.cliprdr.ServerFormatDataRequest(&channel.cliprdr, &request); });
    auto sent = channel.take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].flags, 2);
}

TEST_F(ClipboardChannel, ServerTextReachesTheDesktopAndIsNotEchoed) {
    set_local("before");
    rdp::cliprdr_connected(session, &channel.cliprdr);
    // The text already on the desktop is announced after the first poll.
    ASSERT_TRUE(wait_until([&] { return announced(); }));

    const struct {
        uint32_t format;
        uint16_t flags;
        std::vector<uint8_t> data;
        QString expected; // empty: nothing written
    } cases[] = {
        {13, 1, bytes({0x61, 0, 0x62, 0, 0, 0}), "ab"},
        {13, 1, bytes({0x61, 0, 0x62}), ""},        // odd length
        {1, 1, bytes({'x', 'y', 'z', 0, 0}), "xyz"},
        {1, 1, bytes({0xE9}), ""},                  // not UTF-8
        {1, 2, bytes({'n', 'o', 0}), ""},           // a failed response
    };
    int round = 0;
    for (const auto& c : cases) {
        const QString marker = QString("marker %1").arg(++round);
        // A new marker each round makes a real change for the monitor to notice and shows later
        // whether the clipboard was touched. Its announcement is awaited first; otherwise it could
        // be mistaken for an echo of the server's text.
        set_local(marker);
        ASSERT_TRUE(wait_until([&] { return announced(); }));
        // Tells the handler how to read the bytes: as UTF-16 for 13, as UTF-8 for 1.
        channel.cliprdr.lastRequestedFormatId = c.format;
        CLIPRDR_FORMAT_DATA_RESPONSE response{};
        response.common.msgFlags = c.flags;
        response.common.dataLen = static_cast<UINT32>(c.data.size());
        response.requestedFormatData = c.data.data();
        off_ui([&] { channel.cliprdr.ServerFormatDataResponse(&channel.cliprdr, &response); });
        // Data that is refused must leave the user's clipboard as it was, not clear it.
        if (c.expected.isEmpty()) {
            EXPECT_EQ(local(), marker);
            continue;
        }
        EXPECT_EQ(local(), c.expected);
        // Several polls later the server's own text has still not been announced back.
        wait_until([] { return false; }, 150);
        EXPECT_FALSE(announced()) << c.expected.toStdString();
    }
    // A later local copy is announced to this channel's own tab.
    set_local("typed locally");
    EXPECT_TRUE(wait_until([&] { return announced(); }));
}

TEST_F(ClipboardChannel, DeactivationEndsTheMonitor) {
    rdp::cliprdr_connected(session, &channel.cliprdr);
    rdp::deactivate_clipboard_for_cliprdr(*engine, &channel.cliprdr);
    rdp::deactivate_clipboard_for_cliprdr(*engine, &channel.cliprdr); // a second time does nothing
    ASSERT_TRUE(wait_until([&] { return logged("INFO NorvakRDP::rdp::clipboard: cliprdr: monitor thread exiting"); }));
    // Takes off an announcement that the monitor may have queued before it ended, which the final
    // check would otherwise find.
    queue->try_receive();
    set_local("after the end");
    wait_until([] { return false; }, 100);
    EXPECT_FALSE(announced());
}

TEST_F(ClipboardChannel, RandomServerPdusNeverBreakTheChannel) {
    rdp::cliprdr_connected(session, &channel.cliprdr);
    // A fixed seed repeats the same PDUs in every run, so a failing round can be reproduced.
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> byte(0, 255), len(0, 40), kind(0, 3);
    off_ui([&] {
        for (int round = 0; round < 3000; ++round) {
            std::vector<uint8_t> data(static_cast<size_t>(len(rng)));
            for (auto& b : data)
                b = static_cast<uint8_t>(byte(rng));
            if (kind(rng) == 0) {
                // Every four bytes give one entry, so 40 bytes make 10 formats. The remainder
                // modulo 16 keeps ids small enough for 1 and 13 to turn up often.
                std::vector<CLIPRDR_FORMAT> formats(data.size() / 4);
                for (size_t i = 0; i < formats.size(); ++i)
                    formats[i].formatId = data[i * 4] % 16;
                CLIPRDR_FORMAT_LIST list{};
                list.numFormats = static_cast<UINT32>(formats.size());
                list.formats = formats.empty() ? nullptr : formats.data();
                channel.cliprdr.ServerFormatList(&channel.cliprdr, &list);
            } else {
                // Rounds cycle through plain text, Unicode and a random id, while every fifth
                // response is marked failed; 3 and 5 share no factor, so each format meets both
                // flags.
                channel.cliprdr.lastRequestedFormatId = (round % 3 == 0) ? 1 : (round % 3 == 1 ? 13 : byte(rng));
                CLIPRDR_FORMAT_DATA_RESPONSE response{};
                response.common.msgFlags = static_cast<UINT16>(round % 5 == 0 ? 2 : 1);
                response.common.dataLen = static_cast<UINT32>(data.size());
                response.requestedFormatData = data.empty() ? nullptr : data.data();
                channel.cliprdr.ServerFormatDataResponse(&channel.cliprdr, &response);
            }
            // Keeps the recording from growing over 3000 rounds.
            channel.take();
        }
    });
    // Whatever was written is valid text, and the channel still answers.
    EXPECT_TRUE(text::is_valid_utf8(local().toStdString()));
    // An empty list has no text to ask for, so a working channel sends just the acknowledgement.
    CLIPRDR_FORMAT_LIST list{};
    channel.cliprdr.ServerFormatList(&channel.cliprdr, &list);
    ASSERT_EQ(channel.take().size(), 1u);
}
