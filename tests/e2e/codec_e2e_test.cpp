// Every codec a server may draw with, end to end against FreeRDP's shadow server: the picture follows the
// server's screen through a change after it settled and through a resize of the server's desktop, an idle
// session costs next to nothing, and a closed one gives back its threads and descriptors. Lossy codecs are
// compared with the server's screen within their loss.
#include <thread>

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

    // Idle: neither the server nor the session has anything to do. The test's own thread sleeps meanwhile.
    wait_answering([] { return false; }, 500);
    const double cpu_before = process_cpu_seconds();
    const auto idle = std::chrono::seconds(4);
    std::this_thread::sleep_for(idle);
    const double idle_share = (process_cpu_seconds() - cpu_before) / double(idle.count());
    std::printf("%s: idle session uses %.2f %% of a core\n", codec_name(c.codec), idle_share * 100);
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
