// Scales a remote screen (RGBA8, alpha 255) into a picture of another size (ARGB32, as QPainter draws
// fastest), one region of the picture at a time: a frame that changed in a few places costs the pixels
// around those places, on the thread that asks, with no pool of threads to hand work to. Smooth scaling
// is bilinear with the samples at pixel centres and the edges repeated, as Qt's smooth image transform.
#pragma once

#include <QRect>
#include <QSize>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame.h"

class PictureScaler {
  public:
    // Which code does the work: the fastest the processor runs, or (for tests) a narrower one.
    enum class Code { Fastest, Sse2, Plain };
    explicit PictureScaler(Code code = Code::Fastest) : code_(code) {}

    // Sets the sizes of the frame and of the picture; a call with what is set already does nothing.
    void prepare(QSize frame, QSize picture, bool smooth);
    QSize frame_size() const { return frame_; }
    QSize picture_size() const { return picture_; }
    bool smooth() const { return smooth_; }

    // The picture pixels whose value depends on frame pixels inside `changed`.
    QRect affected(const FrameRect& changed) const;
    // Writes the picture pixels of `region` from `frame` (rows packed, width * 4 bytes) into `picture`
    // (`stride` bytes per row).
    void scale(const uint8_t* frame, uint8_t* picture, size_t stride, const QRect& region);

  private:
    Code code_;
    QSize frame_, picture_;
    bool smooth_ = true;
    // Per picture column and row, the left (upper) of the two frame pixels it samples; per row the lower
    // one's weight out of 256, per column both weights laid out for the vector multiply (left four, right
    // four).
    std::vector<int32_t> columns_at_, rows_at_;
    std::vector<uint16_t> rows_weight_, column_weights_;
    // Two frame rows filtered across, cached between picture rows that sample the same frame rows.
    std::vector<uint16_t> filtered_[2];
    int filtered_row_[2] = {-1, -1};
};
