// The tone pass: each channel c of a run of pixels becomes (c * exposure) ^ gamma, in place.
#pragma once

#include <cstddef>

#include "image/color.h"

// The pass as written: per pixel, the three products first (single precision), then each raised
// with the double-precision pow and rounded back to float.
void tone_pass_reference(color* pixels, std::size_t count, float gamma, float exposure);

// The same result bit for bit, faster: a plain multiplication when gamma is 1, powers memoised
// by bit pattern otherwise, the pixels split among the worker threads.
void tone_pass(color* pixels, std::size_t count, float gamma, float exposure);
