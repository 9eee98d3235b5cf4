// The wrap of coordinates that an int cannot hold.
//
// A finite float of magnitude 2^31 or more is a whole number, so its truncation is itself, and
// for a negative one the step down (x - 1) rounds back to x: the fraction is 0. Only the index
// needs care; fmod in double is exact for such values, so the index is the one that the same
// formula would give with integers wide enough to hold x.
#include <cmath>

#include "image/bilinear_taps.h"

wrapped_axis wrap_far_axis(float x, std::int32_t size) {
  // A coordinate that is not a number or infinite counts as 0.
  if (!std::isfinite(x)) return {0, 0.0f};

  const double remainder = std::fmod(static_cast<double>(x), static_cast<double>(size));
  if (x > 0.0f) return {static_cast<std::int32_t>(remainder), 0.0f};
  // The index is x - 1 modulo size; remainder lies in (-size, 0], so this lies in [0, size).
  return {static_cast<std::int32_t>(remainder - 1.0 + static_cast<double>(size)), 0.0f};
}
