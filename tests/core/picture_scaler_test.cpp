// The session view's scaler against a bilinear picture computed in doubles, for sizes down and up, frames
// one pixel wide or high, and regions scaled one at a time: they must give the picture scaled at once. The
// vector forms must give what the plain code gives, bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "window/picture_scaler.h"

namespace {

struct Sizes {
    int sw, sh, dw, dh;
};

std::vector<uint8_t> noise_frame(int w, int h) {
    std::vector<uint8_t> px(size_t(w) * h * 4);
    std::mt19937 rng(uint32_t(w * 7919 + h));
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = i % 4 == 3 ? 255 : uint8_t(rng());
    return px;
}

// The frame's channel c (r, g, b) at (u, v) in frame pixels, sampled bilinearly with the edges repeated.
double bilinear(const std::vector<uint8_t>& f, int w, int h, double u, double v, int c) {
    u = std::clamp(u, 0.0, double(w - 1));
    v = std::clamp(v, 0.0, double(h - 1));
    const int x0 = int(u), y0 = int(v), x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
    const double fx = u - x0, fy = v - y0;
    auto p = [&](int x, int y) { return double(f[(size_t(y) * w + x) * 4 + size_t(c)]); };
    return (p(x0, y0) * (1 - fx) + p(x1, y0) * fx) * (1 - fy) + (p(x0, y1) * (1 - fx) + p(x1, y1) * fx) * fy;
}

class PictureScalerTest : public ::testing::TestWithParam<Sizes> {};

TEST_P(PictureScalerTest, SmoothScalingIsBilinearAtPixelCentres) {
    const auto [sw, sh, dw, dh] = GetParam();
    const auto frame = noise_frame(sw, sh);
    std::vector<uint32_t> picture(size_t(dw) * dh, 0);
    PictureScaler scaler;
    scaler.prepare(QSize(sw, sh), QSize(dw, dh), true);
    scaler.scale(frame.data(), reinterpret_cast<uint8_t*>(picture.data()), size_t(dw) * 4,
                 QRect(0, 0, dw, dh));
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x) {
            const uint32_t p = picture[size_t(y) * dw + x];
            ASSERT_EQ(p >> 24, 255u) << "opaque at " << x << "," << y;
            const int shown[3] = {int(p >> 16 & 255), int(p >> 8 & 255), int(p & 255)};
            for (int c = 0; c < 3; ++c) {
                const double want =
                    bilinear(frame, sw, sh, (x + 0.5) * sw / dw - 0.5, (y + 0.5) * sh / dh - 0.5, c);
                ASSERT_LE(std::abs(shown[c] - want), 2.5) << "at " << x << "," << y << " channel " << c;
            }
        }
}

TEST_P(PictureScalerTest, RegionsScaledOneByOneMakeThePictureScaledAtOnce) {
    const auto [sw, sh, dw, dh] = GetParam();
    const auto frame = noise_frame(sw, sh);
    PictureScaler scaler;
    scaler.prepare(QSize(sw, sh), QSize(dw, dh), true);
    std::vector<uint32_t> whole(size_t(dw) * dh, 0), parts(size_t(dw) * dh, 0);
    scaler.scale(frame.data(), reinterpret_cast<uint8_t*>(whole.data()), size_t(dw) * 4, QRect(0, 0, dw, dh));
    // Uneven strips and blocks, each scaled on its own.
    for (int y = 0; y < dh; y += 7)
        for (int x = 0; x < dw; x += 13)
            scaler.scale(frame.data(), reinterpret_cast<uint8_t*>(parts.data()), size_t(dw) * 4,
                         QRect(x, y, 13, 7));
    EXPECT_EQ(parts, whole);
}

TEST_P(PictureScalerTest, AChangeReachesOnlyThePixelsItAffects) {
    const auto [sw, sh, dw, dh] = GetParam();
    auto frame = noise_frame(sw, sh);
    PictureScaler scaler;
    scaler.prepare(QSize(sw, sh), QSize(dw, dh), true);
    std::vector<uint32_t> before(size_t(dw) * dh, 0), after(size_t(dw) * dh, 0);
    scaler.scale(frame.data(), reinterpret_cast<uint8_t*>(before.data()), size_t(dw) * 4,
                 QRect(0, 0, dw, dh));
    const FrameRect changed{uint32_t(sw / 3), uint32_t(sh / 3), uint32_t(std::max(1, sw / 4)),
                            uint32_t(std::max(1, sh / 4))};
    for (uint32_t y = changed.y; y < changed.y + changed.h; ++y)
        for (uint32_t x = changed.x; x < changed.x + changed.w; ++x)
            for (int c = 0; c < 3; ++c)
                frame[(size_t(y) * sw + x) * 4 + size_t(c)] ^= 0x80;
    scaler.scale(frame.data(), reinterpret_cast<uint8_t*>(after.data()), size_t(dw) * 4, QRect(0, 0, dw, dh));
    const QRect reach = scaler.affected(changed);
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x)
            if (before[size_t(y) * dw + x] != after[size_t(y) * dw + x]) {
                ASSERT_TRUE(reach.contains(x, y))
                    << x << "," << y << " changed outside " << reach.x() << "," << reach.y() << " "
                    << reach.width() << "x" << reach.height();
            }
}

TEST_P(PictureScalerTest, EveryFormOfTheCodeMakesTheSamePicture) {
    const auto [sw, sh, dw, dh] = GetParam();
    const auto frame = noise_frame(sw, sh);
    std::vector<uint32_t> pictures[3];
    const PictureScaler::Code codes[3] = {PictureScaler::Code::Plain, PictureScaler::Code::Sse2,
                                          PictureScaler::Code::Fastest};
    for (int i = 0; i < 3; ++i) {
        PictureScaler scaler(codes[i]);
        scaler.prepare(QSize(sw, sh), QSize(dw, dh), true);
        pictures[i].assign(size_t(dw) * dh, 0);
        // Odd regions: each form's tail of columns runs too.
        for (int y = 0; y < dh; y += 5)
            for (int x = 0; x < dw; x += 7)
                scaler.scale(frame.data(), reinterpret_cast<uint8_t*>(pictures[i].data()), size_t(dw) * 4,
                             QRect(x, y, 7, 5));
    }
    EXPECT_EQ(pictures[1], pictures[0]) << "SSE2";
    EXPECT_EQ(pictures[2], pictures[0]) << "the fastest form";
}

INSTANTIATE_TEST_SUITE_P(Sizes, PictureScalerTest,
                         ::testing::Values(Sizes{320, 240, 160, 120}, Sizes{320, 240, 277, 208},
                                           Sizes{320, 240, 480, 360}, Sizes{1920, 1080, 1664, 936},
                                           Sizes{300, 7, 301, 9}, Sizes{1, 40, 9, 50}, Sizes{40, 1, 50, 3},
                                           Sizes{2, 2, 1, 1}, Sizes{5, 5, 400, 300}));

} // namespace
