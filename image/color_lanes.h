// Eight colours of a store as one vector per channel, for the AVX2 paths that read pictures.
#pragma once

#include <cstddef>
#include <type_traits>

#include "image/color.h"

// The vector paths read a store of colours as a plain array of floats, red, green and blue of
// pixel i at 3 * i: the layout they rely on.
static_assert(std::is_standard_layout_v<color>);
static_assert(sizeof(color) == 3 * sizeof(float));
static_assert(offsetof(color, red) == 0 && offsetof(color, green) == sizeof(float) &&
              offsetof(color, blue) == 2 * sizeof(float));

#if defined(__x86_64__)
#include <immintrin.h>

struct color_lanes {
  __m256 red, green, blue;
};

// Two pixels' three floats, in the low and the high half. The masked load never touches the
// fourth float, so the last pixel of a store is safe.
[[gnu::target("avx2")]] inline __m256 pixel_pair(const float* low, const float* high) {
  const __m128i three = _mm_setr_epi32(-1, -1, -1, 0);
  return _mm256_set_m128(_mm_maskload_ps(high, three), _mm_maskload_ps(low, three));
}

// The colours of lanes 0 to 7, transposed from pixels into channels; pixel_of(i) is the address
// of lane i's red, which its green and blue follow (the layout of color).
template <class lane_pixel>
[[gnu::target("avx2")]] inline color_lanes gather_colors(lane_pixel pixel_of) {
  const __m256 p04 = pixel_pair(pixel_of(0), pixel_of(4));
  const __m256 p15 = pixel_pair(pixel_of(1), pixel_of(5));
  const __m256 p26 = pixel_pair(pixel_of(2), pixel_of(6));
  const __m256 p37 = pixel_pair(pixel_of(3), pixel_of(7));
  const __m256 low01 = _mm256_unpacklo_ps(p04, p15);   // r0 r1 g0 g1 | r4 r5 g4 g5
  const __m256 low23 = _mm256_unpacklo_ps(p26, p37);   // r2 r3 g2 g3 | r6 r7 g6 g7
  const __m256 high01 = _mm256_unpackhi_ps(p04, p15);  // b0 b1 . .   | b4 b5 . .
  const __m256 high23 = _mm256_unpackhi_ps(p26, p37);  // b2 b3 . .   | b6 b7 . .
  return {_mm256_shuffle_ps(low01, low23, _MM_SHUFFLE(1, 0, 1, 0)),
          _mm256_shuffle_ps(low01, low23, _MM_SHUFFLE(3, 2, 3, 2)),
          _mm256_shuffle_ps(high01, high23, _MM_SHUFFLE(1, 0, 1, 0))};
}
#endif
