// Cheaper vector forms of two single-precision steps of the view, each equal bit for bit to the
// step it replaces for every float argument: proof_exact_shortcuts checks all 2^32.
#pragma once

#if defined(__x86_64__)
#include <immintrin.h>

// (float)sqrt((double)v) on eight lanes, as the single-precision root. Both roots are correctly
// rounded (IEEE), and rounding a 53-bit root (at least 2 * 24 + 2 bits) to float gives the
// correctly rounded float root. One instruction, where the double root takes two and four
// conversions on eight lanes.
[[gnu::target("avx2")]] inline __m256 rounded_sqrt_lanes(__m256 v) {
  return _mm256_sqrt_ps(v);
}

// x / c on eight lanes for a float constant c whose 24-bit significand C is odd (6.2831855 and
// 3.1415927 have 0xC90FDB), as x times the double reciprocal of c, rounded to float; the
// reciprocal is 1.0 / (double)c. Why it equals the float division: let m = M 2^e be the midpoint
// between two floats nearest x / c (M odd, below 2^25). x - m c is a multiple of 2^e times the
// last place of c, and odd in those units (x's significand is shifted by at least 23 places,
// M C is odd), so it is not 0 and x / c lies at least 1 / (M C) > 2^-49 of itself away from m;
// when x / c is a float it is half a float place from any midpoint. The product differs from
// x / c by at most 2^-52 of it (two roundings of 2^-53), so it rounds to the same float. Zeros,
// infinities and NaN pass through both alike. Multiplications instead of a division, which has
// one unit, shared with the square roots.
[[gnu::target("avx2")]] inline __m256 divided_lanes(__m256 x, double reciprocal) {
  const __m256d r = _mm256_set1_pd(reciprocal);
  const __m128 low = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(x)), r));
  const __m128 high =
      _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(x, 1)), r));
  return _mm256_set_m128(high, low);
}

inline constexpr double reciprocal_of_two_pi = 1.0 / static_cast<double>(6.2831855f);
inline constexpr double reciprocal_of_minus_two_pi = 1.0 / static_cast<double>(-6.2831855f);
inline constexpr double reciprocal_of_minus_pi = 1.0 / static_cast<double>(-3.1415927f);
#endif
