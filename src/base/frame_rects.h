// A short list of changed rectangles that stays short: what the engine's buffers and the frame view
// keep to copy only what changed. Rectangles inside another are dropped, neighbours that make one
// rectangle together are joined, and past `max` the list becomes its bounding box.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "frame.h"

namespace frame_rects {

inline bool contains(const FrameRect& a, const FrameRect& b) {
    return b.x >= a.x && b.y >= a.y && b.x + b.w <= a.x + a.w && b.y + b.h <= a.y + a.h;
}

inline FrameRect bounds(const FrameRect& a, const FrameRect& b) {
    const uint32_t x = std::min(a.x, b.x), y = std::min(a.y, b.y);
    return {x, y, std::max(a.x + a.w, b.x + b.w) - x, std::max(a.y + a.h, b.y + b.h) - y};
}

// True when a and b side by side (or overlapping along one axis) cover exactly their bounding box.
inline bool joinable(const FrameRect& a, const FrameRect& b) {
    if (a.y == b.y && a.h == b.h)
        return b.x <= a.x + a.w && a.x <= b.x + b.w;
    if (a.x == b.x && a.w == b.w)
        return b.y <= a.y + a.h && a.y <= b.y + b.h;
    return false;
}

inline void add(std::vector<FrameRect>& list, FrameRect r, size_t max = 64) {
    if (r.w == 0 || r.h == 0)
        return;
    for (;;) {
        bool joined = false;
        for (size_t i = 0; i < list.size(); ++i) {
            if (contains(list[i], r))
                return;
            if (contains(r, list[i]) || joinable(list[i], r)) {
                r = bounds(list[i], r);
                list[i] = list.back();
                list.pop_back();
                joined = true;
                break;
            }
        }
        if (!joined)
            break;
    }
    if (list.size() >= max) {
        for (const auto& e : list)
            r = bounds(r, e);
        list.clear();
    }
    list.push_back(r);
}

inline void add_all(std::vector<FrameRect>& list, const std::vector<FrameRect>& more, size_t max = 64) {
    for (const auto& r : more)
        add(list, r, max);
}

inline size_t area(const std::vector<FrameRect>& list) {
    size_t a = 0;
    for (const auto& r : list)
        a += size_t(r.w) * r.h;
    return a;
}

} // namespace frame_rects
