// The bilinear lookup with wrap-around of bilinear_sample, eight lanes at a time with AVX2: the
// wrap and the neighbours' offsets in one step, the blend of their colours in another, so that a
// caller can fetch the picture rows in between.
//
// Every lane is computed in the same single-precision operations in the same order as the scalar
// lookup, which the vector unit rounds alike, so each lane equals bilinear_sample bit for bit.
// The wrap here handles coordinates within one picture size of the picture; a lane further out
// (or not a number) makes the group's taps fail, and the caller samples those lanes one by one.
#pragma once

#if defined(__x86_64__)
#include <immintrin.h>

#include "image/color.h"
#include "image/color_lanes.h"

// Where eight lookups read: each lane's fractions and the offsets of P00, P10, P11 and P01
// counted in floats from the picture's first (pixel i's red is float 3 * i), lanes 0 to 3 in
// [0] and 4 to 7 in [1]. The offsets are 64 bits wide: three floats per pixel pass 2^31 at
// 715,827,883 pixels, well inside the pictures that the viewer opens.
struct bilinear_taps_lanes {
  __m256 fx, fy;
  __m256i at00[2], at10[2], at11[2], at01[2];
};

// wrap_axis on eight lanes; false when a lane is beyond one picture size (or not a number).
[[gnu::target("avx2")]] inline bool wrap_axis_lanes(__m256 x, __m256i size, __m256i& index,
                                                    __m256& fraction) {
  const __m256 in_int_range =
      _mm256_and_ps(_mm256_cmp_ps(x, _mm256_set1_ps(-2147483648.0f), _CMP_GT_OQ),
                    _mm256_cmp_ps(x, _mm256_set1_ps(2147483648.0f), _CMP_LT_OQ));
  // Truncation, minus 1 for negatives (the mask is -1 there).
  __m256i i =
      _mm256_add_epi32(_mm256_cvttps_epi32(x),
                       _mm256_castps_si256(_mm256_cmp_ps(x, _mm256_setzero_ps(), _CMP_LT_OQ)));
  fraction = _mm256_sub_ps(x, _mm256_cvtepi32_ps(i));
  const __m256i zero = _mm256_setzero_si256();
  i = _mm256_add_epi32(i, _mm256_and_si256(_mm256_cmpgt_epi32(zero, i), size));
  i = _mm256_sub_epi32(i, _mm256_andnot_si256(_mm256_cmpgt_epi32(size, i), size));
  const __m256i inside =
      _mm256_and_si256(_mm256_cmpgt_epi32(i, _mm256_set1_epi32(-1)), _mm256_cmpgt_epi32(size, i));
  index = i;
  return _mm256_movemask_ps(_mm256_and_ps(in_int_range, _mm256_castsi256_ps(inside))) == 0xFF;
}

// Three times each of the four 64-bit lanes (two's complement, so negative steps too).
[[gnu::target("avx2")]] inline __m256i tripled_64(__m256i v) {
  return _mm256_add_epi64(_mm256_slli_epi64(v, 1), v);
}

// Pixel indices below 2^32 as float offsets in 64 bits: lanes 0 to 3 in low, 4 to 7 in high.
[[gnu::target("avx2")]] inline void float_offsets(__m256i pixels, __m256i& low, __m256i& high) {
  low = tripled_64(_mm256_cvtepu32_epi64(_mm256_castsi256_si128(pixels)));
  high = tripled_64(_mm256_cvtepu32_epi64(_mm256_extracti128_si256(pixels, 1)));
}

// find_taps on eight lanes in a width x height picture of at most 2^32 pixels, so that every
// pixel index fits 32 unsigned bits (the low half of iy * width is then the whole product): a
// step from P00 to the right and one down, back to the first column from the last and to the
// first row from the last. False, with taps not written, when wrap_axis_lanes fails on either
// axis.
[[gnu::target("avx2")]] inline bool find_taps_lanes(__m256 x, __m256 y, __m256i width,
                                                    __m256i height, bilinear_taps_lanes& taps) {
  __m256i ix, iy;
  __m256 fx, fy;
  const bool across = wrap_axis_lanes(x, width, ix, fx);
  const bool down = wrap_axis_lanes(y, height, iy, fy);
  if (!across || !down) return false;
  const __m256i one = _mm256_set1_epi32(1);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i step_x = _mm256_blendv_epi8(one, _mm256_sub_epi32(zero, ix),
                                            _mm256_cmpeq_epi32(_mm256_add_epi32(ix, one), width));
  const __m256i next_row = _mm256_add_epi32(iy, one);
  const __m256i below = _mm256_andnot_si256(_mm256_cmpeq_epi32(next_row, height), next_row);
  // P00's and P01's pixel indices; P10 and P11 are a step across from them.
  const __m256i p00 = _mm256_add_epi32(_mm256_mullo_epi32(iy, width), ix);
  const __m256i p01 = _mm256_add_epi32(_mm256_mullo_epi32(below, width), ix);
  const __m256i step_low = tripled_64(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(step_x)));
  const __m256i step_high = tripled_64(_mm256_cvtepi32_epi64(_mm256_extracti128_si256(step_x, 1)));
  taps.fx = fx;
  taps.fy = fy;
  float_offsets(p00, taps.at00[0], taps.at00[1]);
  float_offsets(p01, taps.at01[0], taps.at01[1]);
  taps.at10[0] = _mm256_add_epi64(taps.at00[0], step_low);
  taps.at10[1] = _mm256_add_epi64(taps.at00[1], step_high);
  taps.at11[0] = _mm256_add_epi64(taps.at01[0], step_low);
  taps.at11[1] = _mm256_add_epi64(taps.at01[1], step_high);
  return true;
}

// The weighted sum of one channel in bilinear_sample's order.
[[gnu::target("avx2")]] inline __m256 blended_channel(__m256 p00, __m256 p10, __m256 p11,
                                                      __m256 p01, __m256 fx, __m256 fy, __m256 gx,
                                                      __m256 gy) {
  __m256 sum = _mm256_mul_ps(_mm256_mul_ps(p00, gx), gy);
  sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_mul_ps(p10, fx), gy));
  sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_mul_ps(p11, fx), fy));
  return _mm256_add_ps(sum, _mm256_mul_ps(_mm256_mul_ps(p01, gx), fy));
}

// The blend of the four neighbours' colours with the fractions of their taps.
[[gnu::target("avx2")]] inline color_lanes blend_lanes(const color_lanes& p00,
                                                       const color_lanes& p10,
                                                       const color_lanes& p11,
                                                       const color_lanes& p01, __m256 fx,
                                                       __m256 fy) {
  const __m256 gx = _mm256_sub_ps(_mm256_set1_ps(1.0f), fx);
  const __m256 gy = _mm256_sub_ps(_mm256_set1_ps(1.0f), fy);
  return {blended_channel(p00.red, p10.red, p11.red, p01.red, fx, fy, gx, gy),
          blended_channel(p00.green, p10.green, p11.green, p01.green, fx, fy, gx, gy),
          blended_channel(p00.blue, p10.blue, p11.blue, p01.blue, fx, fy, gx, gy)};
}
#endif
