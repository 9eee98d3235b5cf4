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

// What looks at the pixels while the pass has them in cache, each block just before it is
// toned. The pass cuts [0, count) into ranges that start at multiples of range_multiple(), one
// thread to a range, and hands each range over in blocks of at most tone_block pixels, first to
// last, on the thread that then tones them; every pixel is in exactly one block. look() gets the
// block's pixel indices, [begin, end), counted from the start of the pass.
class tone_look_ahead {
 public:
  virtual std::size_t range_multiple() const = 0;
  virtual void look(std::size_t begin, std::size_t end) = 0;
};

// Pixels per block handed to a tone_look_ahead: a block's 12 KiB stay in the first-level cache
// from the look to the toning.
inline constexpr std::size_t tone_block = 1024;

// tone_pass, with ahead shown every pixel before it is toned. The toned pixels are tone_pass's.
void tone_pass(color* pixels, std::size_t count, float gamma, float exposure,
               tone_look_ahead& ahead);
