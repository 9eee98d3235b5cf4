// Arc cosine and arc tangent over lanes, four (AVX2) or eight (AVX-512) at a time, exact to the
// scalar functions by construction.
//
// Why the rounded SLEEF result equals the rounded standard result: let a be the exact value, s
// SLEEF's double result and g the standard library's. SLEEF documents |s - a| <= 3.5 ulp for
// Sleef_acosd4_u35 and Sleef_atan2d4_u35 over all arguments (we take these rather than the
// 1.0-ulp routines, which cost about twice as much and buy nothing here); the C library aims at
// "a few ulp" (glibc's stated goal; its tables list at most 1 or 2 for acos and atan2). We rely
// on |g - a| < 1020 ulp, so |s - g| < 1024 ulp of the result. Rounding to float changes its
// answer only where a double crosses a midpoint between two neighbouring floats, so when s lies
// more than 1024 double ulps from every such midpoint, g rounds to the same float as s. The
// distance is read from the 29 mantissa bits that the rounding drops (the midpoint has them at
// 2^28). Results below 2^-125 (the float subnormal range, where that grid changes, and zero), NaN,
// and arguments that are zero, infinite or NaN (the special values of the standard, which we do
// not take from SLEEF) are recomputed by the standard function, as are the flagged lanes. Such
// lanes are rare: about 4 in a million for results spread evenly.
#include "math/arc_lanes.h"

#include <cmath>
#include <cstdint>

#include "math/avx2_switch.h"
#include "math/safe_acos.h"

#if defined(__x86_64__)
#include <sleef.h>

#ifndef __AVX__
// sleef.h declares its 256-bit routines only when a whole file is compiled for AVX; here AVX2
// is switched on per function, and these run only after avx2_enabled() (AVX2 and FMA present).
extern "C" {
const __m256d Sleef_acosd4_u35avx2(__m256d x);
const __m256d Sleef_atan2d4_u35avx2(__m256d y, __m256d x);
}
#endif
// The same for the 512-bit routines, which run only after avx512_enabled(). clang takes a
// declaration without the avx512f target for a different calling convention from that of its
// callers and refuses the calls; a clang build has the eight-lane path only when the whole file
// is compiled for AVX-512.
#if !defined(__clang__) || defined(__AVX512F__)
#define ARC_LANES_AVX512 1
#ifndef __AVX512F__
extern "C" {
__m512d Sleef_acosd8_u35avx512f(__m512d x);
__m512d Sleef_atan2d8_u35avx512f(__m512d y, __m512d x);
}
#endif
#endif

namespace {

// Double ulps of the result on either side of a float midpoint within which a lane is redone.
constexpr std::int64_t midpoint_margin = 1024;
constexpr std::int64_t dropped_bits = (std::int64_t{1} << 29) - 1;
constexpr std::int64_t midpoint_bits = std::int64_t{1} << 28;

// Lanes whose double result might not round to the float that the standard function's result
// rounds to: near a float midpoint, below 2^-125 in magnitude (or zero), or NaN.
[[gnu::target("avx2")]] inline __m256d uncertain_results(__m256d d) {
  const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), d);
  // "Not at least 2^-125" also catches NaN.
  const __m256d tiny = _mm256_cmp_pd(magnitude, _mm256_set1_pd(0x1p-125), _CMP_NGE_UQ);
  const __m256i low = _mm256_and_si256(_mm256_castpd_si256(d), _mm256_set1_epi64x(dropped_bits));
  const __m256i above =
      _mm256_cmpgt_epi64(low, _mm256_set1_epi64x(midpoint_bits - midpoint_margin - 1));
  const __m256i below =
      _mm256_cmpgt_epi64(_mm256_set1_epi64x(midpoint_bits + midpoint_margin + 1), low);
  return _mm256_or_pd(tiny, _mm256_castsi256_pd(_mm256_and_si256(above, below)));
}

// Zero, infinite or NaN arguments.
[[gnu::target("avx2")]] inline __m256d special_arguments(__m256d v) {
  const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), v);
  const __m256d zero = _mm256_cmp_pd(magnitude, _mm256_setzero_pd(), _CMP_EQ_OQ);
  const __m256d not_finite = _mm256_cmp_pd(magnitude, _mm256_set1_pd(INFINITY), _CMP_NLT_UQ);
  return _mm256_or_pd(zero, not_finite);
}

#if defined(ARC_LANES_AVX512)
// The conversions between eight floats and eight doubles. The zero-masked forms convert
// alike; the plain ones leave GCC 12 warning about their undefined pass-through operand.
[[gnu::target("avx512f")]] inline __m512d cvtps_pd_512(__m256 x) {
  return _mm512_maskz_cvtps_pd(0xFF, x);
}
[[gnu::target("avx512f")]] inline __m256 cvtpd_ps_512(__m512d x) {
  return _mm512_maskz_cvtpd_ps(0xFF, x);
}

// The same on eight lanes, as a mask.
[[gnu::target("avx512f")]] inline __mmask8 uncertain_results(__m512d d) {
  const __m512i bits = _mm512_castpd_si512(d);
  const __m512i magnitude = _mm512_and_si512(bits, _mm512_set1_epi64(INT64_MAX));
  const __mmask8 tiny =
      _mm512_cmp_pd_mask(_mm512_castsi512_pd(magnitude), _mm512_set1_pd(0x1p-125), _CMP_NGE_UQ);
  const __m512i low = _mm512_and_si512(bits, _mm512_set1_epi64(dropped_bits));
  const __mmask8 near =
      _mm512_cmpgt_epi64_mask(low, _mm512_set1_epi64(midpoint_bits - midpoint_margin - 1)) &
      _mm512_cmpgt_epi64_mask(_mm512_set1_epi64(midpoint_bits + midpoint_margin + 1), low);
  return tiny | near;
}

[[gnu::target("avx512f")]] inline __mmask8 special_arguments(__m512d v) {
  const __m512d magnitude =
      _mm512_castsi512_pd(_mm512_and_si512(_mm512_castpd_si512(v), _mm512_set1_epi64(INT64_MAX)));
  return _mm512_cmp_pd_mask(magnitude, _mm512_setzero_pd(), _CMP_EQ_OQ) |
         _mm512_cmp_pd_mask(magnitude, _mm512_set1_pd(INFINITY), _CMP_NLT_UQ);
}

#endif  // ARC_LANES_AVX512

[[gnu::target("avx2")]] __m128 safe_acos_avx2(__m128 x) {
  const __m256d wide = _mm256_cvtps_pd(x);
  const __m256d d = Sleef_acosd4_u35avx2(wide);
  __m128 result = _mm256_cvtpd_ps(d);

  // The guards: above 1 the angle is 0, below -1 it is pi; those lanes need no second look.
  const __m128 above = _mm_cmpgt_ps(x, _mm_set1_ps(1.0f));
  const __m128 below = _mm_cmplt_ps(x, _mm_set1_ps(-1.0f));
  result = _mm_andnot_ps(above, result);
  result = _mm_blendv_ps(result, _mm_set1_ps(3.1415927f), below);
  const int guarded = _mm_movemask_ps(_mm_or_ps(above, below));

  const int redo = _mm256_movemask_pd(uncertain_results(d)) & ~guarded;
  if (redo == 0) return result;
  alignas(16) float in[4], out[4];
  _mm_store_ps(in, x);
  _mm_store_ps(out, result);
  for (int i = 0; i < 4; ++i) {
    if ((redo >> i) & 1) out[i] = safe_acos(static_cast<double>(in[i]));
  }
  return _mm_load_ps(out);
}

[[gnu::target("avx2")]] __m128 atan2_avx2(__m128 y, __m128 x) {
  const __m256d wide_y = _mm256_cvtps_pd(y);
  const __m256d wide_x = _mm256_cvtps_pd(x);
  const __m256d d = Sleef_atan2d4_u35avx2(wide_y, wide_x);
  const __m128 result = _mm256_cvtpd_ps(d);

  const __m256d uncertain = _mm256_or_pd(
      uncertain_results(d), _mm256_or_pd(special_arguments(wide_y), special_arguments(wide_x)));
  const int redo = _mm256_movemask_pd(uncertain);
  if (redo == 0) return result;
  alignas(16) float ys[4], xs[4], out[4];
  _mm_store_ps(ys, y);
  _mm_store_ps(xs, x);
  _mm_store_ps(out, result);
  for (int i = 0; i < 4; ++i) {
    if ((redo >> i) & 1) {
      out[i] =
          static_cast<float>(std::atan2(static_cast<double>(ys[i]), static_cast<double>(xs[i])));
    }
  }
  return _mm_load_ps(out);
}

[[gnu::target("avx2")]] void safe_acos_avx2(const float* x, float* out, std::size_t count) {
  for (std::size_t i = 0; i < count; i += 4)
    _mm_storeu_ps(out + i, safe_acos_avx2(_mm_loadu_ps(x + i)));
}

[[gnu::target("avx2")]] void atan2_avx2(const float* y, const float* x, float* out,
                                        std::size_t count) {
  for (std::size_t i = 0; i < count; i += 4) {
    _mm_storeu_ps(out + i, atan2_avx2(_mm_loadu_ps(y + i), _mm_loadu_ps(x + i)));
  }
}

#if defined(ARC_LANES_AVX512)
[[gnu::target("avx512f")]] void safe_acos_avx512(const float* x, float* out, std::size_t count) {
  for (std::size_t i = 0; i < count; i += 8) {
    const __m256 in = _mm256_loadu_ps(x + i);
    const __m512d d = Sleef_acosd8_u35avx512f(cvtps_pd_512(in));
    __m256 result = cvtpd_ps_512(d);
    // The guards: above 1 the angle is 0, below -1 it is pi; those lanes need no second look.
    const __m256 above = _mm256_cmp_ps(in, _mm256_set1_ps(1.0f), _CMP_GT_OQ);
    const __m256 below = _mm256_cmp_ps(in, _mm256_set1_ps(-1.0f), _CMP_LT_OQ);
    result = _mm256_andnot_ps(above, result);
    result = _mm256_blendv_ps(result, _mm256_set1_ps(3.1415927f), below);
    _mm256_storeu_ps(out + i, result);
    const unsigned guarded = static_cast<unsigned>(_mm256_movemask_ps(_mm256_or_ps(above, below)));
    const unsigned redo = uncertain_results(d) & ~guarded & 0xFFu;
    for (int lane = 0; lane < 8; ++lane) {
      if ((redo >> lane) & 1u) out[i + lane] = safe_acos(static_cast<double>(x[i + lane]));
    }
  }
}

[[gnu::target("avx512f")]] void atan2_avx512(const float* y, const float* x, float* out,
                                             std::size_t count) {
  for (std::size_t i = 0; i < count; i += 8) {
    const __m512d wide_y = cvtps_pd_512(_mm256_loadu_ps(y + i));
    const __m512d wide_x = cvtps_pd_512(_mm256_loadu_ps(x + i));
    const __m512d d = Sleef_atan2d8_u35avx512f(wide_y, wide_x);
    _mm256_storeu_ps(out + i, cvtpd_ps_512(d));
    const unsigned redo =
        (uncertain_results(d) | special_arguments(wide_y) | special_arguments(wide_x)) & 0xFFu;
    for (int lane = 0; lane < 8; ++lane) {
      if ((redo >> lane) & 1u) {
        out[i + lane] = static_cast<float>(
            std::atan2(static_cast<double>(y[i + lane]), static_cast<double>(x[i + lane])));
      }
    }
  }
}

#endif  // ARC_LANES_AVX512

}  // namespace

#endif  // __x86_64__

#if defined(__x86_64__)
namespace {

[[gnu::target("avx2")]] unsigned recomputed_result_lanes_avx2(const double* d) {
  const int low = _mm256_movemask_pd(uncertain_results(_mm256_loadu_pd(d)));
  const int high = _mm256_movemask_pd(uncertain_results(_mm256_loadu_pd(d + 4)));
  return static_cast<unsigned>(low | high << 4);
}

#if defined(ARC_LANES_AVX512)
[[gnu::target("avx512f")]] unsigned recomputed_result_lanes_avx512(const double* d) {
  return uncertain_results(_mm512_loadu_pd(d)) & 0xFFu;
}
#endif

}  // namespace
#endif

unsigned recomputed_result_lanes(const double* d) {
#if defined(__x86_64__)
#if defined(ARC_LANES_AVX512)
  if (avx512_enabled()) return recomputed_result_lanes_avx512(d);
#endif
  if (avx2_enabled()) return recomputed_result_lanes_avx2(d);
#endif
  (void)d;
  return 0xFFu;
}

void safe_acos_block(const float* x, float* out, std::size_t count) {
#if defined(__x86_64__)
#if defined(ARC_LANES_AVX512)
  if (avx512_enabled()) {
    safe_acos_avx512(x, out, count);
    return;
  }
#endif
  if (avx2_enabled()) {
    safe_acos_avx2(x, out, count);
    return;
  }
#endif
  for (std::size_t i = 0; i < count; ++i) out[i] = safe_acos(static_cast<double>(x[i]));
}

void atan2_block(const float* y, const float* x, float* out, std::size_t count) {
#if defined(__x86_64__)
#if defined(ARC_LANES_AVX512)
  if (avx512_enabled()) {
    atan2_avx512(y, x, out, count);
    return;
  }
#endif
  if (avx2_enabled()) {
    atan2_avx2(y, x, out, count);
    return;
  }
#endif
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = static_cast<float>(std::atan2(static_cast<double>(y[i]), static_cast<double>(x[i])));
  }
}
