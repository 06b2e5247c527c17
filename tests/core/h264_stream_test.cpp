// The graphics pipeline's H.264 streams: a picture that would leave a gap in frame numbers across their wrap
// (which makes FreeRDP's decoder spin) is not decoded, nor those after it, until the frame numbers climb past
// the last decoded one or a key frame comes; any other gap, and every whole stream, is decoded as it comes.
#include <gtest/gtest.h>

#include <vector>

#include "rdp/h264_stream.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Verdict = rdp::H264StreamGuard::Verdict;

// Writes NAL units bit by bit, with emulation prevention and a four-byte start code, as an encoder does.
class Nal {
  public:
    explicit Nal(uint8_t type) : type_(type) {}
    Nal& u(unsigned n, uint32_t v) {
        for (unsigned i = n; i-- > 0;)
            bit((v >> i) & 1);
        return *this;
    }
    Nal& ue(uint32_t v) {
        const uint64_t x = uint64_t(v) + 1;
        unsigned n = 0;
        while ((x >> n) > 1)
            ++n;
        u(n, 0);
        return u(n + 1, uint32_t(x));
    }
    Nal& se(int32_t v) { return ue(v > 0 ? uint32_t(2 * v - 1) : uint32_t(-2 * v)); }
    Bytes bytes(bool long_start = true) {
        bit(1); // the stop bit
        while (bits_ % 8)
            bit(0);
        Bytes out = long_start ? Bytes{0, 0, 0, 1} : Bytes{0, 0, 1};
        out.push_back(uint8_t(0x60 | type_));
        int zeros = 0;
        for (uint8_t b : rbsp_) {
            if (zeros >= 2 && b <= 3) {
                out.push_back(3);
                zeros = 0;
            }
            out.push_back(b);
            zeros = b == 0 ? zeros + 1 : 0;
        }
        return out;
    }

  private:
    void bit(uint32_t b) {
        if (bits_ % 8 == 0)
            rbsp_.push_back(0);
        rbsp_.back() |= uint8_t(b << (7 - bits_ % 8));
        ++bits_;
    }
    uint8_t type_;
    Bytes rbsp_;
    size_t bits_ = 0;
};

struct SpsShape {
    uint32_t profile = 100;
    uint32_t frame_num_bits = 4;
    uint32_t chroma_format = 1;
    bool separate_planes = false;
    bool scaling_matrices = false;
};
Bytes sps(const SpsShape& s) {
    Nal n(7);
    n.u(8, s.profile).u(8, 0).u(8, s.profile == 0 ? 3 : 40).ue(0);
    if (s.profile == 100) {
        n.ue(s.chroma_format);
        if (s.chroma_format == 3)
            n.u(1, s.separate_planes);
        n.ue(0).ue(0).u(1, 0).u(1, s.scaling_matrices);
        if (s.scaling_matrices)
            for (int i = 0; i < (s.chroma_format != 3 ? 8 : 12); ++i) {
                n.u(1, i % 2); // every other list present
                if (i % 2)
                    for (int j = 0; j < (i < 6 ? 16 : 64); ++j)
                        n.se(j == 0 ? 8 : -1);
            }
    }
    return n.ue(s.frame_num_bits - 4)
        .ue(2)
        .ue(1)
        .u(1, 0)
        .ue(79)
        .ue(44)
        .u(1, 1)
        .u(1, 1)
        .u(1, 0)
        .u(1, 0)
        .bytes();
}
Bytes pps() {
    return Nal(8).ue(0).ue(0).u(1, 0).u(1, 0).ue(0).bytes();
}
Bytes slice(bool idr, uint32_t frame_num, const SpsShape& s = {}, bool long_start = true) {
    Nal n(idr ? 5 : 1);
    n.ue(0).ue(idr ? 7 : 5).ue(0);
    if (s.separate_planes)
        n.u(2, 1);
    n.u(s.frame_num_bits, frame_num).ue(0).u(8, 0xa5);
    return n.bytes(long_start);
}
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes key(const SpsShape& s = {}) {
    return cat({sps(s), pps(), slice(true, 0, s), slice(true, 0, s)});
}
Bytes delta(uint32_t frame_num, const SpsShape& s = {}) {
    return cat({slice(false, frame_num, s), slice(false, frame_num, s)});
}

struct Step {
    const char* what;
    uint32_t surface;
    std::vector<Bytes> pictures; // in the order FreeRDP decodes them; an empty one as the server sent it
    Verdict verdict;
};

void run(const std::vector<Step>& steps) {
    rdp::H264StreamGuard guard;
    for (const auto& s : steps) {
        std::vector<rdp::H264StreamGuard::Picture> list;
        for (const auto& p : s.pictures)
            list.push_back({p.empty() ? nullptr : p.data(), p.size()});
        const Verdict verdict = guard.admit(s.surface, list);
        EXPECT_EQ(verdict, s.verdict) << s.what;
        EXPECT_EQ(rdp::decodes(verdict), s.verdict == Verdict::Decode || s.verdict == Verdict::Resumed)
            << s.what;
    }
}

TEST(H264Stream, OnlyAGapAcrossTheFrameNumbersWrapPausesTheStream) {
    run({
        {"key frame", 1, {key()}, Verdict::Decode},
        {"luma and chroma", 1, {delta(1), delta(2)}, Verdict::Decode},
        {"a chroma picture lost (sent empty)", 1, {Bytes{}}, Verdict::Decode},
        {"gap 2 to 4: concealed", 1, {delta(4), delta(5)}, Verdict::Decode},
        {"on to the wrap", 1, {delta(13), delta(14)}, Verdict::Decode},
        {"15 and 0 lost: 14 to 1", 1, {delta(1), delta(2)}, Verdict::LostAtWrap},
        {"still across the wrap", 1, {delta(3)}, Verdict::Waiting},
        {"another surface goes on", 2, {key(), delta(1)}, Verdict::Decode},
        {"an empty picture while waiting", 1, {Bytes{}}, Verdict::Waiting},
        {"still across", 1, {delta(12), delta(13)}, Verdict::Waiting},
        {"past the last decoded one: no wrap", 1, {delta(15), delta(0)}, Verdict::Resumed},
        {"on", 1, {delta(1)}, Verdict::Decode},
        {"across again", 1, {delta(14), delta(0)}, Verdict::Decode},
        {"15 lost, 0 next: the decoder sees the wrap", 1, {delta(2)}, Verdict::Decode},
        {"a gap in the second picture of a command", 1, {delta(3), delta(13)}, Verdict::Decode},
        {"a wrapping gap in the second picture", 1, {delta(14), delta(1)}, Verdict::LostAtWrap},
        // The dropped command left the decoder at 13.
        {"a key frame starts afresh", 1, {key(), delta(1)}, Verdict::Resumed},
        {"a repeated frame number is no gap", 1, {delta(1), delta(1)}, Verdict::Decode},
        // Start codes of three bytes, as encoders may write them after the first.
        {"three-byte start codes", 3, {cat({sps({}), pps(), slice(true, 0, {}, false)})}, Verdict::Decode},
        {"three-byte start codes, to the wrap", 3, {slice(false, 14, {}, false)}, Verdict::Decode},
        {"three-byte start codes, 15 and 0 lost", 3, {slice(false, 1, {}, false)}, Verdict::LostAtWrap},
        {"unreadable bytes change nothing", 3, {Bytes{0x05, 0x00, 0x05, 0x65, 0x00}}, Verdict::Waiting},
    });
}

TEST(H264Stream, FrameNumbersAreReadWhateverTheSequenceParameterSetHolds) {
    const SpsShape wide{.frame_num_bits = 9};
    const SpsShape planes{.chroma_format = 3, .separate_planes = true};
    const SpsShape matrices{.scaling_matrices = true};
    const SpsShape baseline{.profile = 0}; // its header bytes need emulation prevention: 00 00 03 03
    for (const auto& [name, s] :
         {std::pair{"nine frame-number bits", wide}, std::pair{"separate colour planes", planes},
          std::pair{"scaling matrices", matrices}, std::pair{"baseline", baseline}}) {
        SCOPED_TRACE(name);
        const uint32_t top = (1u << s.frame_num_bits) - 1;
        run({
            {"key frame", 1, {key(s)}, Verdict::Decode},
            {"to the wrap", 1, {delta(top - 1, s), delta(top, s)}, Verdict::Decode},
            {"0 lost", 1, {delta(1, s)}, Verdict::LostAtWrap},
            {"key frame", 1, {key(s)}, Verdict::Resumed},
        });
    }
}

} // namespace
