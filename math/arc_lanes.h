// The two arc functions of the environment maps, four lanes at a time, each lane bit for bit
// the scalar result: safe_acos of a float, and the arc tangent (float)std::atan2((double)y,
// (double)x) of two floats.
//
// With AVX2 the lanes are computed in double precision by SLEEF's 3.5-ulp routines and rounded
// once to float; a lane whose double result lies too near a point where that rounding could go
// either way is computed again by the standard function (arc_lanes.cpp gives the bound). Without
// AVX2 every lane calls the standard function.
#pragma once

#include <cstddef>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// out[i] = safe_acos(x[i]) for i = 0..3: 0 above 1, 3.1415927 below -1, else
// (float)std::acos((double)x[i]); NaN gives the standard function's NaN.
void safe_acos_lanes(const float* x, float* out);

// out[i] = (float)std::atan2((double)y[i], (double)x[i]) for i = 0..3.
void atan2_lanes(const float* y, const float* x, float* out);

#if defined(__x86_64__)
// The same on registers, for code compiled for AVX2 that runs only while avx2_enabled() holds.
[[gnu::target("avx2")]] __m128 safe_acos_avx2(__m128 x);
[[gnu::target("avx2")]] __m128 atan2_avx2(__m128 y, __m128 x);
// The same over arrays of count lanes, count a multiple of 4: one call for a block of lanes, which
// saves the call and its checks per four lanes.
[[gnu::target("avx2")]] void safe_acos_avx2(const float* x, float* out, std::size_t count);
[[gnu::target("avx2")]] void atan2_avx2(const float* y, const float* x, float* out,
                                        std::size_t count);
#endif
