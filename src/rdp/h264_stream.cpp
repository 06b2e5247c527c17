#include "rdp/h264_stream.h"

#include <algorithm>

namespace rdp {

bool has_idr_slice(const uint8_t* data, size_t size) {
    if (!data)
        return false;
    constexpr uint8_t kIdrSlice = 5;
    // A NAL unit starts after 00 00 01 (a four-byte start code ends the same way).
    for (size_t i = 0; i + 3 < size; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1)
            continue;
        if ((data[i + 3] & 0x1F) == kIdrSlice)
            return true;
        i += 2;
    }
    return false;
}

H264StreamGuard::Verdict H264StreamGuard::admit(uint32_t surface, std::span<const Picture> pictures) {
    const auto at = std::find(waiting_.begin(), waiting_.end(), surface);
    const bool waiting = at != waiting_.end();
    const bool lost = std::any_of(pictures.begin(), pictures.end(),
                                  [](const Picture& p) { return !p.data || p.size == 0; });
    if (lost) {
        if (!waiting)
            waiting_.push_back(surface);
        return waiting ? Verdict::WaitingForKey : Verdict::LostPicture;
    }
    if (!waiting)
        return Verdict::Decode;
    // Only a key frame decoded first starts the stream afresh: what the command holds after it refers to it.
    if (pictures.empty() || !has_idr_slice(pictures.front().data, pictures.front().size))
        return Verdict::WaitingForKey;
    waiting_.erase(at);
    return Verdict::ResumedAtKey;
}

} // namespace rdp
