// Swapping the red and blue bytes of 32-bit pixels with alpha set to 255: BGRA to RGBA and back, which
// is all it takes between the GDI's order, the frame's and the ARGB32 images QPainter draws fastest; and
// finding where a row of the one differs from a row of the other, to tell what a paint really changed.
#pragma once

#include <cstddef>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define NORVAK_FRAME_PIXELS_AVX2 1
#endif

namespace frame_pixels {

#if NORVAK_FRAME_PIXELS_AVX2
// Whether the processor has AVX2: the vector forms below are chosen at run time.
inline bool has_avx2() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

// Eight pixels at `p` with red and blue swapped and alpha 255: one byte shuffle.
__attribute__((target("avx2"))) inline __m256i swapped_opaque_avx2(const uint8_t* p) {
    const __m256i order = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2, 1, 0, 3, 6, 5,
                                           4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    return _mm256_or_si256(_mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), order),
                           alpha);
}

__attribute__((target("avx2"))) inline size_t swap_red_blue_opaque_avx2(const uint8_t* src, uint8_t* dst,
                                                                        size_t pixels) {
    size_t i = 0;
    for (; i + 8 <= pixels; i += 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i * 4), swapped_opaque_avx2(src + i * 4));
    return i;
}
#endif

inline void swap_red_blue_opaque(const uint8_t* src, uint8_t* dst, size_t pixels) {
    size_t i = 0;
#if NORVAK_FRAME_PIXELS_AVX2
    if (has_avx2())
        i = swap_red_blue_opaque_avx2(src, dst, pixels);
#endif
#if defined(__SSE2__)
    // Written with intrinsics: GCC at -O2 leaves the scalar form of this loop unvectorised.
    const __m128i green = _mm_set1_epi32(0x0000FF00);
    const __m128i low = _mm_set1_epi32(0x000000FF);
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (; i + 4 <= pixels; i += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * 4));
        __m128i out = _mm_and_si128(p, green);
        out = _mm_or_si128(out, _mm_slli_epi32(_mm_and_si128(p, low), 16));
        out = _mm_or_si128(out, _mm_and_si128(_mm_srli_epi32(p, 16), low));
        out = _mm_or_si128(out, alpha);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * 4), out);
    }
#endif
    for (; i < pixels; ++i) {
        const uint8_t r = src[i * 4 + 2], g = src[i * 4 + 1], b = src[i * 4 + 0];
        dst[i * 4 + 0] = r;
        dst[i * 4 + 1] = g;
        dst[i * 4 + 2] = b;
        dst[i * 4 + 3] = 255;
    }
}

// One BGRA pixel against one RGBA pixel, alpha aside.
inline bool same_swapped(const uint8_t* bgra, const uint8_t* rgba) {
    return bgra[0] == rgba[2] && bgra[1] == rgba[1] && bgra[2] == rgba[0];
}

#if NORVAK_FRAME_PIXELS_AVX2
// A mask with one bit per byte of eight pixels: set where the two sides agree (alpha bytes always).
__attribute__((target("avx2"))) inline uint32_t agreeing_bytes_avx2(const uint8_t* bgra,
                                                                    const uint8_t* rgba) {
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const __m256i q = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rgba));
    return uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(swapped_opaque_avx2(bgra), _mm256_or_si256(q, alpha))));
}

// Whole groups of eight from the start: the first differing pixel, or where the groups end (under eight
// pixels before `pixels`) when none differs.
__attribute__((target("avx2"))) inline size_t first_difference_avx2(const uint8_t* bgra, const uint8_t* rgba,
                                                                    size_t pixels) {
    size_t i = 0;
    for (; i + 8 <= pixels; i += 8)
        if (const uint32_t m = agreeing_bytes_avx2(bgra + i * 4, rgba + i * 4); m != 0xFFFFFFFFu)
            return i + size_t(__builtin_ctz(~m)) / 4;
    return i;
}

// Whole groups of eight from `end` down: one past the last differing pixel, or 0 with `end` left where the
// groups stop (under eight pixels from the start) when none differs.
__attribute__((target("avx2"))) inline size_t last_difference_avx2(const uint8_t* bgra, const uint8_t* rgba,
                                                                   size_t& end) {
    for (; end >= 8; end -= 8)
        if (const uint32_t m = agreeing_bytes_avx2(bgra + (end - 8) * 4, rgba + (end - 8) * 4); m != 0xFFFFFFFFu)
            return end - 8 + (31 - size_t(__builtin_clz(~m))) / 4 + 1;
    return 0;
}
#endif

// Where `pixels` BGRA pixels at `bgra` first differ from the RGBA pixels at `rgba`, alpha aside (the GDI
// leaves it undefined, the frame holds 255): the index of the first differing pixel, `pixels` when none
// does. `last_difference` gives one past the last differing pixel, 0 when none does.
inline size_t first_difference(const uint8_t* bgra, const uint8_t* rgba, size_t pixels) {
    size_t i = 0;
#if NORVAK_FRAME_PIXELS_AVX2
    if (has_avx2()) {
        i = first_difference_avx2(bgra, rgba, pixels);
        if (i + 8 <= pixels)
            return i;
    }
#endif
    for (; i < pixels; ++i)
        if (!same_swapped(bgra + i * 4, rgba + i * 4))
            return i;
    return pixels;
}

inline size_t last_difference(const uint8_t* bgra, const uint8_t* rgba, size_t pixels) {
    size_t end = pixels;
#if NORVAK_FRAME_PIXELS_AVX2
    if (has_avx2())
        if (const size_t found = last_difference_avx2(bgra, rgba, end))
            return found;
#endif
    for (; end > 0; --end)
        if (!same_swapped(bgra + (end - 1) * 4, rgba + (end - 1) * 4))
            return end;
    return 0;
}

} // namespace frame_pixels
