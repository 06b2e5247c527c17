// The H.264 pictures of the graphics pipeline's surfaces, looked at before FreeRDP decodes them.
//
// FreeRDP's decoder asks libavcodec for the picture of each packet until it gets one, without end. After a
// lost picture libavcodec fills the gap in frame numbers itself, and where the gap spans the wrap of the
// frame number it files the next picture out of order and gives none for it: the graphics channel's thread
// then spins for good, the picture stops and the session can no longer end. A picture is lost when the
// server sends an empty one (FreeRDP's shadow server does so for a chroma-only AVC444 update), which also
// keeps FreeRDP from decoding the chroma picture sent with it. So a surface whose stream lost a picture
// is decoded again only from its next key frame (an IDR picture), which starts the stream afresh.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace rdp {

// True when the Annex B bytes hold a slice of an IDR picture.
bool has_idr_slice(const uint8_t* data, size_t size);

class H264StreamGuard {
  public:
    struct Picture {
        const uint8_t* data = nullptr;
        size_t size = 0;
    };
    enum class Verdict {
        Decode,        // the stream is whole
        LostPicture,   // this command lost a picture: dropped, and the surface waits for a key frame
        WaitingForKey, // dropped: the surface still waits for a key frame
        ResumedAtKey,  // the key frame the surface waited for: decoded
    };
    // What to do with one surface command's pictures, in the order FreeRDP decodes them. Called from the
    // graphics channel's thread only.
    Verdict admit(uint32_t surface, std::span<const Picture> pictures);

  private:
    std::vector<uint32_t> waiting_; // surfaces waiting for a key frame
};

inline bool decodes(H264StreamGuard::Verdict v) {
    return v == H264StreamGuard::Verdict::Decode || v == H264StreamGuard::Verdict::ResumedAtKey;
}

} // namespace rdp
