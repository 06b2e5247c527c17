// Every codec a server may draw with, end to end against FreeRDP's shadow server: the picture follows the
// server's screen through a change after it settled and through a resize of the server's desktop, an idle
// session costs next to nothing, and a closed one gives back its threads and descriptors. Lossy codecs are
// compared with the server's screen within their loss.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "session_fixture.h"
#include "support/process_counts.h"

namespace {

struct CodecCase {
    ServerCodec codec;
    const char* drawn_with; // how the session's log names the codec the server draws with
};
void PrintTo(const CodecCase& c, std::ostream* os) {
    *os << codec_name(c.codec);
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class CodecE2E : public SessionE2E, public ::testing::WithParamInterface<CodecCase> {
  protected:
    // The window shows the server's screen: exactly, or within a lossy codec's loss.
    bool follows(const Xvfb& x, Likeness& last) {
        last = likeness(x);
        if (!last.same_size)
            return false;
        return codec_is_lossy(GetParam().codec) ? last.psnr >= kLossyPsnr : std::isinf(last.psnr);
    }
    void expect_follows(const Xvfb& x, const char* step) {
        Likeness last;
        EXPECT_TRUE(wait_answering([&] { return follows(x, last); }, 20000))
            << step << ": " << last.describe() << "; " << window->connection_error();
        std::printf("%s, %s: %s\n", codec_name(GetParam().codec), step, last.describe().c_str());
    }
};

TEST_P(CodecE2E, PictureFollowsTheServerAndAClosedSessionGivesBackWhatItTook) {
    const CodecCase& c = GetParam();
    Xvfb x(1024, 768, true);
    ASSERT_TRUE(x.ok());
    ShadowServer server(x, home.path() / "shadow", {.codec = c.codec});
    ASSERT_TRUE(server.ok());
    // Only now: the display resets its screen when its last client leaves, and the server stays connected.
    ASSERT_EQ(x.fill({{0, 0, 1024, 768, 0x1040c0}, {100, 100, 300, 200, 0xf0a030}}), 0);
    const int threads_before = threads();
    const int descriptors_before = session_kind_descriptors();
    const auto threads_at_start = thread_ticks();

    window->connect_rdp(values(server.port()));
    ASSERT_TRUE(wait_answering([&] { return window->active_frame() != nullptr; }, 20000))
        << window->connection_error();
    expect_follows(x, "settled");
    EXPECT_TRUE(log_capture().contains(std::string("Tab 1: the server draws with ") + c.drawn_with))
        << "the server was to draw with " << c.drawn_with;
    std::printf("%s: one session holds %d threads and %d descriptors\n", codec_name(c.codec),
                threads() - threads_before, session_kind_descriptors() - descriptors_before);

    ASSERT_EQ(x.fill({{500, 300, 260, 180, 0x20e040}, {40, 600, 120, 90, 0xe02020}}), 0);
    expect_follows(x, "changed");

    // Idle: neither the server nor the session has anything to do. The session's threads are those the
    // process did not have before the connect; the test's own thread sleeps meanwhile.
    wait_answering([] { return false; }, 500);
    auto session_ticks = [&] {
        unsigned long sum = 0;
        for (const auto& [tid, ticks] : thread_ticks())
            if (!threads_at_start.contains(tid))
                sum += ticks;
        return sum;
    };
    const unsigned long ticks_before = session_ticks();
    const auto idle = std::chrono::seconds(5);
    std::this_thread::sleep_for(idle);
    const double idle_share =
        double(session_ticks() - ticks_before) / double(sysconf(_SC_CLK_TCK)) / double(idle.count());
    std::printf("%s: an idle session's threads use %.2f %% of a core\n", codec_name(c.codec),
                idle_share * 100);
    EXPECT_LT(idle_share, 0.01) << "an idle session costs " << idle_share * 100 << " % of a core";

    // The server's desktop takes another size: the picture follows, and so does the next change.
    ASSERT_TRUE(x.resize(800, 600));
    expect_follows(x, "resized");
    ASSERT_EQ(x.fill({{0, 0, 800, 600, 0x303030}, {600, 400, 150, 150, 0xf0f010}}), 0);
    expect_follows(x, "changed after the resize");

    window->close_tab(1);
    ASSERT_TRUE(wait_until([&] { return session_ended(1); }, 10000));
    EXPECT_TRUE(wait_until(
        [&] { return threads() <= threads_before && session_kind_descriptors() <= descriptors_before; },
        5000))
        << "threads " << threads() << " (before " << threads_before << "), descriptors "
        << session_kind_descriptors() << " (before " << descriptors_before << ")";
}

// Adaptive: the session asks for the view's size, and the server's desktop changes its size twice while the
// session starts (a desktop settling after a log-on does so). The picture ends up at the last size,
// following.
TEST_P(CodecE2E, AdaptiveSessionFollowsADesktopThatResizesWhileItStarts) {
    Xvfb x(1024, 768, true);
    ASSERT_TRUE(x.ok());
    ShadowServer server(x, home.path() / "shadow", {.codec = GetParam().codec});
    ASSERT_TRUE(server.ok());
    ASSERT_EQ(x.fill({{0, 0, 1024, 768, 0x204060}}), 0);
    auto v = values(server.port());
    v.resolution = "Adaptive";
    window->connect_rdp(v);
    // Each resize waits for the picture before: FreeRDP's shadow server starts counting its frames afresh at
    // a resize and divides by zero when the acknowledgement of a frame from before the resize comes late.
    expect_follows(x, "first picture");
    ASSERT_TRUE(x.resize(1280, 720));
    ASSERT_EQ(x.fill({{0, 0, 1280, 720, 0x604020}, {900, 500, 200, 120, 0x20c0f0}}), 0);
    expect_follows(x, "resized once");
    ASSERT_TRUE(x.resize(800, 600));
    ASSERT_EQ(x.fill({{0, 0, 800, 600, 0x206040}, {500, 350, 200, 150, 0xf0d020}}), 0);
    expect_follows(x, "resized twice");
    ASSERT_EQ(x.fill({{100, 100, 160, 120, 0xc02080}}), 0);
    expect_follows(x, "changed after the resizes");
    if (HasFailure())
        std::printf("the server's log:\n%s\n", read_text(home.path() / "shadow" / "shadow.log").c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, CodecE2E,
    ::testing::Values(CodecCase{ServerCodec::Planar, "graphics pipeline, planar"},
                      CodecCase{ServerCodec::Avc420, "graphics pipeline, AVC420"},
                      CodecCase{ServerCodec::Avc444, "graphics pipeline, AVC444v2"},
                      CodecCase{ServerCodec::Progressive, "graphics pipeline, RemoteFX progressive"},
                      CodecCase{ServerCodec::RemoteFx, "graphics pipeline, RemoteFX"},
                      CodecCase{ServerCodec::NsCodec, "NSCodec surface bits"},
                      CodecCase{ServerCodec::RemoteFxSurfaceBits, "RemoteFX surface bits"},
                      CodecCase{ServerCodec::Bitmaps, "bitmap updates"}),
    [](const auto& info) { return std::string(codec_name(info.param.codec)); });

} // namespace

namespace {

// The freeze: FreeRDP's shadow server sends AVC444's chroma-only updates empty, their chroma picture lost,
// and FreeRDP's H.264 decoder used to spin in the graphics thread once such a loss spanned the wrap of the
// frame number: the picture stopped, a core burnt and the session could no longer end. Here a square changes
// eight times a second: five times between grey and a blue of the same luma (chroma-only updates, lost by the
// server), then to red and to green, drawn as X colours by name (their alpha byte left at 0, so that the
// server encodes the screen again and again).
TEST_F(SessionE2E, AdaptiveH264SessionsFollowAServerThatLosesPictures) {
    Xvfb x(1280, 800);
    ASSERT_TRUE(x.ok());
    ShadowServer server(x, home.path() / "shadow", {.codec = ServerCodec::Defaults});
    ASSERT_TRUE(server.ok());
    ChildProcess cycler({"/usr/bin/python3", "-c",
                         "import time\n"
                         "from Xlib import display\n"
                         "d = display.Display(); s = d.screen(); r = s.root; m = s.default_colormap\n"
                         "names = ('#808080', '#6e80b6') * 5 + ('#e02020', '#20c040')\n"
                         "colours = [m.alloc_named_color(c).pixel for c in names]\n"
                         "r.fill_rectangle(r.create_gc(foreground=s.black_pixel), 0, 0, 1280, 800)\n"
                         "i = 0\n"
                         "while True:\n"
                         "    r.fill_rectangle(r.create_gc(foreground=colours[i % 12]), 300, 300, 120, 120)\n"
                         "    d.sync(); i += 1; time.sleep(0.125)\n"},
                        {"DISPLAY=" + x.display()});
    auto v = values(server.port());
    v.resolution = "Adaptive";
    v.quality = "Medium";
    // Two sessions, each with its own stream from the server: the second one shown.
    constexpr int kTabs = 2;
    for (int tab = 1; tab <= kTabs; ++tab) {
        window->connect_rdp(v);
        ASSERT_TRUE(wait_answering([&] { return window->active_frame() != nullptr; }, 20000))
            << "tab " << tab << ": " << window->connection_error();
    }

    // The square's centre as the window shows it: 'r'ed, 'g'reen, or '-' for anything else.
    auto shown = [&] {
        auto f = window->active_frame();
        if (!f || f->width < 1280 || f->height < 800)
            return '-';
        const uint8_t* p = &f->pixels[(size_t(360) * f->width + 360) * 4];
        if (p[0] > 0xb0 && p[1] < 0x60)
            return 'r';
        if (p[1] > 0x90 && p[0] < 0x60)
            return 'g';
        return '-';
    };
    // For a minute the window keeps following, and no thread of the process burns a core.
    const auto start = std::chrono::steady_clock::now();
    auto last_change = start, window_start = start;
    auto ticks_before = thread_ticks();
    char last = '-';
    int changes = 0;
    double busiest = 0; // the largest share of a core one thread took over a five-second stretch
    auto longest = std::chrono::steady_clock::duration::zero();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
        wait_answering([] { return false; }, 20);
        const auto now = std::chrono::steady_clock::now();
        if (const char c = shown(); c != '-' && c != last) {
            last = c;
            ++changes;
            last_change = now;
        }
        longest = std::max(longest, now - last_change);
        if (now - window_start >= std::chrono::seconds(5)) {
            const auto ticks = thread_ticks();
            busiest =
                std::max(busiest, busiest_thread(ticks_before, ticks,
                                                 std::chrono::duration<double>(now - window_start).count()));
            ticks_before = ticks;
            window_start = now;
        }
    }
    const auto longest_ms = std::chrono::duration_cast<std::chrono::milliseconds>(longest).count();
    int pauses = 0, losses = 0;
    {
        std::lock_guard lock(log_capture().mutex);
        for (const auto& line : log_capture().lines)
            pauses += line.find("lost H.264 pictures across") != std::string::npos;
        for (const auto& line : log_capture().lines)
            losses += line.find("Failed to decode video frame (status=-22)") != std::string::npos;
    }
    std::printf(
        "H.264 with lost pictures: %d changes shown, longest still %lld ms, busiest thread %.0f %% of a "
        "core, %d pictures the server sent empty, %d pauses at the wrap\n",
        changes, static_cast<long long>(longest_ms), busiest * 100, losses, pauses);
    // A surface that lost pictures across the wrap pauses until its frame numbers are past the gap: a turn of
    // them (16 pictures here) at most.
    EXPECT_LT(busiest, 0.6) << "a thread spins";
    EXPECT_LT(longest_ms, 6000) << "the picture stopped following the server after " << changes << " changes";
    EXPECT_GE(changes, 20);

    // A server that goes away is reported at once, whatever the decoder did.
    cycler.stop();
    server.stop();
    EXPECT_TRUE(wait_until(
        [&] { return session_ended(1) && session_ended(2) && !window->connection_error().empty(); }, 8000))
        << "the server's end was not reported for every session";
}

} // namespace
