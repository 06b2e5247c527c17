#include "window/picture_scaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

// Where picture pixel `d` of `dn` samples a frame of `sn` pixels: the frame pixel left of its centre and
// the weight of the one right of it. Both frame pixels lie inside the frame: at the last one the pair is
// the last two, all weight on the right.
void sample_axis(int sn, int dn, bool smooth, std::vector<int32_t>& at, std::vector<uint16_t>& weight) {
    at.resize(size_t(dn));
    weight.resize(size_t(dn));
    for (int d = 0; d < dn; ++d) {
        int32_t a;
        uint16_t w;
        if (smooth) {
            // (d + 0.5) * sn / dn - 0.5 in 16.16 fixed point.
            const int64_t s = (int64_t(2 * d + 1) * sn * 32768) / dn - 32768;
            if (s <= 0) {
                a = 0;
                w = 0;
            } else {
                a = int32_t(s >> 16);
                w = uint16_t((s >> 8) & 0xff);
            }
        } else {
            a = int32_t((int64_t(2 * d + 1) * sn) / (2 * int64_t(dn)));
            w = 0;
        }
        if (a >= sn - 1) {
            a = sn - 1;
            w = 0;
        }
        if (sn >= 2 && a == sn - 1) {
            a = sn - 2;
            w = 256;
        }
        at[size_t(d)] = a;
        weight[size_t(d)] = w;
    }
}

inline uint32_t rgba_to_argb(const uint8_t* p) {
    return 0xff000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[2]);
}

} // namespace

void PictureScaler::prepare(QSize frame, QSize picture, bool smooth) {
    if (frame == frame_ && picture == picture_ && smooth == smooth_)
        return;
    frame_ = frame;
    picture_ = picture;
    smooth_ = smooth;
    std::vector<uint16_t> weight;
    sample_axis(frame.width(), picture.width(), smooth, columns_at_, weight);
    column_weights_.resize(weight.size() * 8);
    for (size_t i = 0; i < weight.size(); ++i)
        for (size_t c = 0; c < 4; ++c) {
            column_weights_[i * 8 + c] = uint16_t(256 - weight[i]);
            column_weights_[i * 8 + 4 + c] = weight[i];
        }
    sample_axis(frame.height(), picture.height(), smooth, rows_at_, rows_weight_);
    for (auto& f : filtered_)
        f.assign(size_t(picture.width()) * 4, 0);
}

QRect PictureScaler::affected(const FrameRect& changed) const {
    if (picture_.isEmpty() || frame_.isEmpty())
        return {};
    // A picture pixel reads the frame pixels at and after its sample: one frame pixel before the change
    // reaches into it. Mapped through the scale, with a pixel to spare for rounding.
    auto span = [](int sn, int dn, uint32_t start, uint32_t length) {
        const double scale = double(dn) / sn;
        const int from = int(std::floor((double(start) - 1) * scale)) - 1;
        const int to = int(std::ceil((double(start) + length + 1) * scale)) + 1;
        return std::pair{std::clamp(from, 0, dn), std::clamp(to, 0, dn)};
    };
    const auto [x0, x1] = span(frame_.width(), picture_.width(), changed.x, changed.w);
    const auto [y0, y1] = span(frame_.height(), picture_.height(), changed.y, changed.h);
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

namespace {

// The two passes of smooth scaling, as plain code, with SSE2 and with AVX2. The AVX2 forms are chosen at
// run time where the processor has it: besides being wider, their VEX encoding keeps them clear of the
// stalls legacy SSE code meets on a thread where other code left the vector registers' upper halves in
// use (a picture then takes four times as long).

// A frame row filtered across for picture columns [x0, x1): four 16-bit channels per column, each the
// two frame pixels' channel weighted out of 256. `weights` holds eight per column (left four, right four).
void filter_row_plain(const uint8_t* row, uint16_t* out, const int32_t* at, const uint16_t* weights, int x,
                      int x1, bool single_column) {
    for (; x < x1; ++x) {
        const uint8_t* p = row + size_t(at[x]) * 4;
        const uint8_t* q = single_column ? p : p + 4;
        for (int c = 0; c < 4; ++c)
            out[size_t(x) * 4 + size_t(c)] =
                uint16_t(p[c] * weights[size_t(x) * 8] + q[c] * weights[size_t(x) * 8 + 4]);
    }
}

// Two filtered rows blended down for columns [x0, x1): (upper * wl + lower * wr) >> 16 in steps that every
// form takes alike, red and blue swapped into ARGB32.
inline uint32_t blend_channel(uint32_t u, uint32_t l, unsigned wl, unsigned wr) {
    if (wr == 0)
        return u >> 8;
    if (wl == 0)
        return l >> 8;
    return (((u * (wl << 8)) >> 16) + ((l * (wr << 8)) >> 16)) >> 8;
}

void blend_rows_plain(const uint16_t* upper, const uint16_t* lower, unsigned wl, unsigned wr, uint32_t* out,
                      int x, int x1) {
    for (; x < x1; ++x) {
        uint8_t px[4];
        for (int c = 0; c < 4; ++c)
            px[c] = uint8_t(
                blend_channel(upper[size_t(x) * 4 + size_t(c)], lower[size_t(x) * 4 + size_t(c)], wl, wr));
        out[x] = rgba_to_argb(px);
    }
}

#if defined(__SSE2__)
void filter_row_sse2(const uint8_t* row, uint16_t* out, const int32_t* at, const uint16_t* weights, int x,
                     int x1, bool single_column) {
    const __m128i zero = _mm_setzero_si128();
    for (; !single_column && x < x1; ++x) {
        const __m128i pair = _mm_unpacklo_epi8(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + size_t(at[x]) * 4)), zero);
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + size_t(x) * 8));
        const __m128i product = _mm_mullo_epi16(pair, w);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + size_t(x) * 4),
                         _mm_add_epi16(product, _mm_srli_si128(product, 8)));
    }
    filter_row_plain(row, out, at, weights, x, x1, single_column);
}

void blend_rows_sse2(const uint16_t* upper, const uint16_t* lower, unsigned wl, unsigned wr, uint32_t* out,
                     int x, int x1) {
    const __m128i alpha = _mm_set1_epi32(int(0xff000000u));
    const __m128i upper_w = _mm_set1_epi16(short(uint16_t(wl << 8)));
    const __m128i lower_w = _mm_set1_epi16(short(uint16_t(wr << 8)));
    for (; x + 2 <= x1; x += 2) {
        const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + size_t(x) * 4));
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + size_t(x) * 4));
        __m128i v;
        if (wr == 0)
            v = _mm_srli_epi16(u, 8);
        else if (wl == 0)
            v = _mm_srli_epi16(l, 8);
        else
            v = _mm_srli_epi16(_mm_add_epi16(_mm_mulhi_epu16(u, upper_w), _mm_mulhi_epu16(l, lower_w)), 8);
        v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 0, 1, 2)), _MM_SHUFFLE(3, 0, 1, 2));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_or_si128(_mm_packus_epi16(v, v), alpha));
    }
    blend_rows_plain(upper, lower, wl, wr, out, x, x1);
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
#define NORVAK_SCALER_AVX2 1
__attribute__((target("avx2"))) void filter_row_avx2(const uint8_t* row, uint16_t* out, const int32_t* at,
                                                     const uint16_t* weights, int x, int x1,
                                                     bool single_column) {
    // Two columns per step: their pixel pairs side by side, widened to 16 bits, weighted, halves added.
    for (; !single_column && x + 2 <= x1; x += 2) {
        const __m128i pairs = _mm_unpacklo_epi64(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + size_t(at[x]) * 4)),
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + size_t(at[x + 1]) * 4)));
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + size_t(x) * 8));
        const __m256i product = _mm256_mullo_epi16(_mm256_cvtepu8_epi16(pairs), w);
        const __m256i sums = _mm256_add_epi16(product, _mm256_srli_si256(product, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + size_t(x) * 4),
                         _mm256_castsi256_si128(_mm256_permute4x64_epi64(sums, 0x08)));
    }
    filter_row_plain(row, out, at, weights, x, x1, single_column);
}

__attribute__((target("avx2"))) void blend_rows_avx2(const uint16_t* upper, const uint16_t* lower,
                                                     unsigned wl, unsigned wr, uint32_t* out, int x, int x1) {
    const __m256i upper_w = _mm256_set1_epi16(short(uint16_t(wl << 8)));
    const __m256i lower_w = _mm256_set1_epi16(short(uint16_t(wr << 8)));
    const __m128i alpha = _mm_set1_epi32(int(0xff000000u));
    // Four columns per step.
    for (; x + 4 <= x1; x += 4) {
        const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(upper + size_t(x) * 4));
        const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lower + size_t(x) * 4));
        __m256i v;
        if (wr == 0)
            v = _mm256_srli_epi16(u, 8);
        else if (wl == 0)
            v = _mm256_srli_epi16(l, 8);
        else
            v = _mm256_srli_epi16(
                _mm256_add_epi16(_mm256_mulhi_epu16(u, upper_w), _mm256_mulhi_epu16(l, lower_w)), 8);
        v = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(v, _MM_SHUFFLE(3, 0, 1, 2)),
                                   _MM_SHUFFLE(3, 0, 1, 2));
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                         _mm_or_si128(_mm256_castsi256_si128(packed), alpha));
    }
    blend_rows_plain(upper, lower, wl, wr, out, x, x1);
}
#endif

using FilterRow = void (*)(const uint8_t*, uint16_t*, const int32_t*, const uint16_t*, int, int, bool);
using BlendRows = void (*)(const uint16_t*, const uint16_t*, unsigned, unsigned, uint32_t*, int, int);

struct Kernels {
    FilterRow filter = filter_row_plain;
    BlendRows blend = blend_rows_plain;
};

Kernels pick_kernels(PictureScaler::Code code) {
    Kernels k;
    if (code == PictureScaler::Code::Plain)
        return k;
#if defined(__SSE2__)
    k.filter = filter_row_sse2;
    k.blend = blend_rows_sse2;
#endif
#if NORVAK_SCALER_AVX2
    if (code == PictureScaler::Code::Fastest && __builtin_cpu_supports("avx2")) {
        k.filter = filter_row_avx2;
        k.blend = blend_rows_avx2;
    }
#endif
    return k;
}

} // namespace

void PictureScaler::scale(const uint8_t* frame, uint8_t* picture, size_t stride, const QRect& region) {
    static const Kernels fastest = pick_kernels(Code::Fastest);
    const Kernels kernels = code_ == Code::Fastest ? fastest : pick_kernels(code_);
    const QRect r = region.intersected(QRect(QPoint(0, 0), picture_));
    if (r.isEmpty() || frame_.isEmpty())
        return;
    const size_t row_bytes = size_t(frame_.width()) * 4;
    const int x0 = r.left(), x1 = r.right() + 1;
    if (!smooth_) {
        for (int y = r.top(); y <= r.bottom(); ++y) {
            const uint8_t* src =
                frame + size_t(rows_at_[size_t(y)] + (rows_weight_[size_t(y)] >= 128 ? 1 : 0)) * row_bytes;
            auto* out = reinterpret_cast<uint32_t*>(picture + size_t(y) * stride);
            for (int x = x0; x < x1; ++x)
                out[x] = rgba_to_argb(
                    src +
                    size_t(columns_at_[size_t(x)] + (column_weights_[size_t(x) * 8 + 4] >= 128 ? 1 : 0)) * 4);
        }
        return;
    }
    // Each region filters its own columns: the cache holds rows of this call only.
    filtered_row_[0] = filtered_row_[1] = -1;
    const bool single_column = frame_.width() < 2;
    auto filtered = [&](int frame_row) -> const uint16_t* {
        for (int i = 0; i < 2; ++i)
            if (filtered_row_[i] == frame_row)
                return filtered_[i].data();
        // Replace the row the picture has moved past: rows only go down.
        const int slot = filtered_row_[0] < filtered_row_[1] ? 0 : 1;
        kernels.filter(frame + size_t(frame_row) * row_bytes, filtered_[slot].data(), columns_at_.data(),
                       column_weights_.data(), x0, x1, single_column);
        filtered_row_[slot] = frame_row;
        return filtered_[slot].data();
    };
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const int at = rows_at_[size_t(y)];
        const unsigned weight = rows_weight_[size_t(y)];
        const uint16_t* upper = filtered(at);
        const uint16_t* lower = weight ? filtered(frame_.height() > 1 ? at + 1 : at) : upper;
        kernels.blend(upper, lower, 256 - weight, weight,
                      reinterpret_cast<uint32_t*>(picture + size_t(y) * stride), x0, x1);
    }
}
