#include "rdp/h264_stream.h"

#include <algorithm>
#include <array>
#include <vector>

namespace rdp {
namespace {

enum NalType : uint8_t { kSlice = 1, kIdrSlice = 5, kSps = 7, kPps = 8 };

// The NAL units of Annex B bytes: each one's bytes after its start code, up to the next start code.
template <class F> void for_each_nal(const uint8_t* data, size_t size, F&& f) {
    size_t start = 0;
    bool open = false;
    for (size_t i = 0; i + 2 < size; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1)
            continue;
        if (open) {
            size_t end = i;
            while (end > start && data[end - 1] == 0) // the leading zero of a four-byte start code
                --end;
            if (!f(data + start, end - start))
                return;
        }
        start = i + 3;
        open = true;
        i += 2;
    }
    if (open && start < size)
        f(data + start, size - start);
}

// The first bytes of a NAL unit's payload with its emulation prevention bytes (00 00 03) taken out: enough
// for the headers read here.
std::vector<uint8_t> payload(const uint8_t* nal, size_t size, size_t limit = 512) {
    std::vector<uint8_t> out;
    int zeros = 0;
    for (size_t i = 1; i < size && out.size() < limit; ++i) { // byte 0 is the NAL header
        if (zeros >= 2 && nal[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = nal[i] == 0 ? zeros + 1 : 0;
        out.push_back(nal[i]);
    }
    return out;
}

class Bits {
  public:
    explicit Bits(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    bool ok() const { return ok_; }
    uint32_t u(unsigned n) {
        uint32_t v = 0;
        for (unsigned i = 0; i < n; ++i)
            v = (v << 1) | bit();
        return v;
    }
    uint32_t ue() {
        unsigned zeros = 0;
        while (ok_ && bit() == 0)
            if (++zeros > 31)
                ok_ = false;
        if (!ok_)
            return 0;
        return uint32_t((uint64_t(1) << zeros) - 1 + u(zeros));
    }
    int32_t se() {
        const uint32_t k = ue();
        return (k & 1) ? int32_t((k + 1) / 2) : -int32_t(k / 2);
    }

  private:
    uint32_t bit() {
        if (pos_ >= bytes_.size() * 8) {
            ok_ = false;
            return 0;
        }
        const uint32_t b = (bytes_[pos_ / 8] >> (7 - pos_ % 8)) & 1;
        ++pos_;
        return b;
    }
    const std::vector<uint8_t>& bytes_;
    size_t pos_ = 0;
    bool ok_ = true;
};

void skip_scaling_list(Bits& b, int size) {
    int last = 8, next = 8;
    for (int j = 0; j < size && b.ok(); ++j) {
        if (next != 0)
            next = (last + b.se() + 256) % 256;
        last = next == 0 ? last : next;
    }
}

} // namespace

H264StreamGuard::Verdict H264StreamGuard::admit(uint32_t surface, std::span<const Picture> pictures) {
    Stream& stream = streams_[surface];
    // What the pictures would do to the decoder, worked out on a copy: a dropped command changes nothing.
    Stream next = stream;
    bool read = false;
    for (const Picture& picture : pictures) {
        // FreeRDP fails an empty picture and skips what follows it in the command.
        if (!picture.data || picture.size == 0)
            break;
        std::optional<uint32_t> frame_num;
        bool idr = false;
        for_each_nal(picture.data, picture.size, [&](const uint8_t* nal, size_t n) {
            if (n == 0)
                return true;
            const uint8_t type = nal[0] & 0x1F;
            const auto bytes = payload(nal, n);
            Bits b(bytes);
            if (type == kSps) {
                const uint32_t profile = b.u(8);
                b.u(16); // constraint flags, level
                const uint32_t id = b.ue();
                SequenceSet set;
                static constexpr std::array<uint32_t, 13> kHighProfiles{100, 110, 122, 244, 44,  83, 86,
                                                                        118, 128, 138, 139, 134, 135};
                if (std::find(kHighProfiles.begin(), kHighProfiles.end(), profile) != kHighProfiles.end()) {
                    const uint32_t chroma_format = b.ue();
                    if (chroma_format == 3)
                        set.separate_colour_planes = b.u(1) != 0;
                    b.ue();     // luma bit depth
                    b.ue();     // chroma bit depth
                    b.u(1);     // transform bypass
                    if (b.u(1)) // scaling matrices
                        for (int i = 0; i < (chroma_format != 3 ? 8 : 12); ++i)
                            if (b.u(1))
                                skip_scaling_list(b, i < 6 ? 16 : 64);
                }
                set.frame_num_bits = b.ue() + 4;
                if (b.ok() && id < 32 && set.frame_num_bits <= 16)
                    next.sequence_sets[id] = set;
            } else if (type == kPps) {
                const uint32_t id = b.ue();
                const uint32_t sps = b.ue();
                if (b.ok())
                    next.sps_of_pps[id] = sps;
            } else if (type == kSlice || type == kIdrSlice) {
                b.ue(); // first macroblock
                b.ue(); // slice type
                const uint32_t pps = b.ue();
                const auto p = next.sps_of_pps.find(pps);
                const auto s = p == next.sps_of_pps.end() ? next.sequence_sets.end()
                                                          : next.sequence_sets.find(p->second);
                if (s != next.sequence_sets.end()) {
                    if (s->second.separate_colour_planes)
                        b.u(2);
                    const uint32_t f = b.u(s->second.frame_num_bits);
                    if (b.ok()) {
                        frame_num = f;
                        idr = type == kIdrSlice;
                    }
                }
                return false; // the picture's first slice says all
            }
            return true;
        });
        if (!frame_num)
            continue; // nothing the guard can read: as FreeRDP would have it
        read = true;
        if (!idr && next.last_frame_num) {
            const uint32_t last = *next.last_frame_num;
            // The decoder fills gaps; one that wraps and ends past frame number 0 is the one it mishandles.
            const bool gap = *frame_num != last && *frame_num != last + 1;
            if (gap && *frame_num < last && *frame_num != 0) {
                const bool first = !stream.waiting;
                stream.waiting = true;
                return first ? Verdict::LostAtWrap : Verdict::Waiting;
            }
        }
        next.last_frame_num = frame_num;
    }
    if (!read) {
        // Nothing for the decoder to go by: a pause goes on (an empty picture only fails in FreeRDP).
        stream = next;
        return stream.waiting ? Verdict::Waiting : Verdict::Decode;
    }
    const bool resumed = stream.waiting;
    next.waiting = false;
    stream = next;
    return resumed ? Verdict::Resumed : Verdict::Decode;
}

} // namespace rdp
