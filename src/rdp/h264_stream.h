// The H.264 pictures of the graphics pipeline's surfaces, looked at before FreeRDP decodes them.
//
// FreeRDP's decoder asks libavcodec for the picture of each packet until it gets one, without end. A server
// may lose pictures: FreeRDP's shadow server sends AVC444's chroma-only updates empty, and FreeRDP skips the
// chroma picture of an update whose luma failed. libavcodec fills such a gap in frame numbers itself (and
// conceals what the lost pictures held), but where the gap spans the wrap of the frame number it computes
// the next picture's order count without the wrap, files it as out of order and gives no picture for it:
// the graphics channel's thread then spins for good, the picture stops and the session can no longer end.
// So a picture that would leave such a gap is not decoded, nor are those after it, until one comes whose
// gap does not wrap (the frame numbers climb past the last decoded one) or a key frame (an IDR picture)
// starts the stream afresh: a pause of at most one turn of the frame numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>

namespace rdp {

class H264StreamGuard {
  public:
    struct Picture {
        const uint8_t* data = nullptr;
        size_t size = 0;
    };
    enum class Verdict {
        Decode,     // the stream goes on
        LostAtWrap, // the command would leave a gap across the frame number's wrap: dropped
        Waiting,    // dropped as well: the gap it would leave still wraps
        Resumed,    // the first command after such a pause: decoded
    };
    // What to do with one surface command's pictures, in the order FreeRDP decodes them. Called from the
    // graphics channel's thread only.
    Verdict admit(uint32_t surface, std::span<const Picture> pictures);

  private:
    // What a sequence parameter set says of the slice headers that refer to it.
    struct SequenceSet {
        uint32_t frame_num_bits = 0;
        bool separate_colour_planes = false;
    };
    struct Stream {
        std::map<uint32_t, SequenceSet> sequence_sets;
        std::map<uint32_t, uint32_t> sps_of_pps;
        std::optional<uint32_t> last_frame_num; // of the last picture handed to the decoder
        bool waiting = false;                   // commands are being dropped
    };
    std::map<uint32_t, Stream> streams_;
};

inline bool decodes(H264StreamGuard::Verdict v) {
    return v == H264StreamGuard::Verdict::Decode || v == H264StreamGuard::Verdict::Resumed;
}

} // namespace rdp
