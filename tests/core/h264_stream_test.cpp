// The graphics pipeline's H.264 streams: a surface that lost a picture is decoded again from its next key
// frame only, so that libavcodec never sees the gap in frame numbers that makes FreeRDP's decoder spin.
#include <gtest/gtest.h>

#include <vector>

#include "rdp/h264_stream.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Verdict = rdp::H264StreamGuard::Verdict;

// NAL units as the shadow server's encoder writes them: four-byte start codes, then the header byte.
Bytes nal(uint8_t type, bool long_start = true) {
    Bytes b = long_start ? Bytes{0, 0, 0, 1} : Bytes{0, 0, 1};
    b.push_back(uint8_t(0x60 | type));
    b.insert(b.end(), {0x88, 0x84, 0x21, 0x43});
    return b;
}
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
const Bytes kKey = cat({nal(7), nal(8), nal(6), nal(5), nal(5)}); // SPS, PPS, SEI, IDR slices
const Bytes kDelta = cat({nal(1), nal(1)});                       // non-IDR slices
const Bytes kEmpty;

TEST(H264Stream, IdrSlicesAreFound) {
    const struct {
        const char* name;
        Bytes bytes;
        bool idr;
    } cases[] = {
        {"key frame", kKey, true},
        {"three-byte start codes", cat({nal(7, false), nal(5, false)}), true},
        {"delta frame", kDelta, false},
        {"parameter sets only", cat({nal(7), nal(8)}), false},
        {"IDR type outside a NAL header", Bytes{0x05, 0x00, 0x05, 0x65, 0x00}, false},
        {"start code at the very end", Bytes{0x41, 0x00, 0x00, 0x01}, false},
        {"nothing", kEmpty, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rdp::has_idr_slice(c.bytes.data(), c.bytes.size()), c.idr) << c.name;
    EXPECT_FALSE(rdp::has_idr_slice(nullptr, 10));
}

TEST(H264Stream, ASurfaceThatLostAPictureWaitsForItsNextKeyFrame) {
    const struct {
        const char* step;
        uint32_t surface;
        std::vector<const Bytes*> streams;
        Verdict verdict;
    } steps[] = {
        {"key frame, luma and chroma", 1, {&kKey, &kDelta}, Verdict::Decode},
        {"delta frame", 1, {&kDelta, &kDelta}, Verdict::Decode},
        {"luma only", 1, {&kDelta}, Verdict::Decode},
        // The shadow server's chroma-only update arrives empty: that picture is lost.
        {"empty first stream", 1, {&kEmpty}, Verdict::LostPicture},
        {"delta after the loss", 1, {&kDelta, &kDelta}, Verdict::WaitingForKey},
        {"another surface goes on", 2, {&kDelta}, Verdict::Decode},
        {"lost again while waiting", 1, {&kEmpty}, Verdict::WaitingForKey},
        // A key frame decoded second would leave the first picture referring to what was lost.
        {"key frame in the second stream", 1, {&kDelta, &kKey}, Verdict::WaitingForKey},
        {"key frame", 1, {&kKey, &kDelta}, Verdict::ResumedAtKey},
        {"delta after the key frame", 1, {&kDelta, &kDelta}, Verdict::Decode},
        // An empty chroma stream sent with its luma: FreeRDP fails the command after the luma.
        {"empty second stream", 1, {&kDelta, &kEmpty}, Verdict::LostPicture},
        {"key frame alone", 1, {&kKey}, Verdict::ResumedAtKey},
        {"the other surface loses one too", 2, {&kEmpty}, Verdict::LostPicture},
        {"first surface unaffected", 1, {&kDelta}, Verdict::Decode},
        {"the other surface's key frame", 2, {&kKey}, Verdict::ResumedAtKey},
    };
    rdp::H264StreamGuard guard;
    for (const auto& s : steps) {
        std::vector<rdp::H264StreamGuard::Picture> list;
        for (const Bytes* b : s.streams)
            list.push_back({b->empty() ? nullptr : b->data(), b->size()});
        const Verdict verdict = guard.admit(s.surface, list);
        EXPECT_EQ(verdict, s.verdict) << s.step;
        EXPECT_EQ(rdp::decodes(verdict), s.verdict == Verdict::Decode || s.verdict == Verdict::ResumedAtKey)
            << s.step;
    }
}

} // namespace
