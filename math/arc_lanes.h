// The two arc functions of the environment maps over several lanes, each lane bit for bit the
// scalar result: safe_acos of a float, and the arc tangent (float)std::atan2((double)y,
// (double)x) of two floats.
//
// With AVX2 (four lanes) or AVX-512 (eight) the lanes are computed in double precision by
// SLEEF's 3.5-ulp routines and rounded once to float; a lane whose double result lies too near a
// point where that rounding could go either way is computed again by the standard function
// (arc_lanes.cpp gives the bound). Without AVX2 every lane calls the standard function.
#pragma once

#include <cstddef>

// out[i] = safe_acos(x[i]) for i < count, count a multiple of 8: 0 above 1, 3.1415927 below -1,
// else (float)std::acos((double)x[i]); NaN gives the standard function's NaN. On the widest path
// that avx512_enabled() and avx2_enabled() allow.
void safe_acos_block(const float* x, float* out, std::size_t count);

// out[i] = (float)std::atan2((double)y[i], (double)x[i]) for i < count, count a multiple of 8.
void atan2_block(const float* y, const float* x, float* out, std::size_t count);

// For tests: which of the eight double results d[0..7] the lanes would compute again with the
// standard function, as a mask (bit i for d[i]): those near a float midpoint, below 2^-125 in
// magnitude, or NaN. On the widest path enabled; every bit on the portable path, where every
// lane calls the standard function.
unsigned recomputed_result_lanes(const double* d);
