// A remote screen as the engine hands it to the window: the picture value both sides share.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// A rectangle of a frame, in frame pixels.
struct FrameRect {
    uint32_t x = 0, y = 0, w = 0, h = 0;
    bool operator==(const FrameRect&) const = default;
};

// A remote screen: RGBA8 with alpha 255, rows packed at width * 4 bytes.
struct Frame {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;
    // Where this frame differs from the frame numbered `base` of the same session, so that a view that
    // shows that one needs only these rectangles. `serial` is unique in the process; 0 in either means
    // "not known": the whole frame counts as changed.
    uint64_t serial = 0;
    uint64_t base = 0;
    std::vector<FrameRect> changed;
};
using FramePtr = std::shared_ptr<const Frame>;
