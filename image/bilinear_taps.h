// Where a bilinear lookup with wrap-around reads: the four neighbours and their weights.
//
// Pixels sit on whole coordinates and the picture repeats in both directions. The integer
// coordinate is the truncation minus 1 for negatives (not a floor: x = -1.0 gives its whole
// weight to the right-hand neighbour), and the fraction is taken before the wrap, so the weights
// follow the coordinate as given.
#pragma once

#include <cstddef>
#include <cstdint>

struct wrapped_axis {
  std::int32_t index;  // within [0, size)
  float fraction;      // weight of the next pixel along the axis
};

// Coordinates outside the int range, infinities and NaN; kept out of line, it never runs in
// ordinary viewing.
wrapped_axis wrap_far_axis(float x, std::int32_t size);

inline wrapped_axis wrap_axis(float x, std::int32_t size) {
  // Inside (-2^31, 2^31) the truncation and the step down both fit an int; NaN fails the test.
  if (x > -2147483648.0f && x < 2147483648.0f) {
    std::int32_t i = static_cast<std::int32_t>(x);
    if (x < 0.0f) i -= 1;
    const float fraction = x - static_cast<float>(i);
    // Within one picture size of the picture (where every view lookup falls) one add or subtract
    // gives the remainder; further out the remainder itself.
    std::int32_t index = i;
    if (index < 0) {
      index += size;
    } else if (index >= size) {
      index -= size;
    }
    if (index < 0 || index >= size) {
      index = i % size;
      if (index < 0) index += size;
    }
    return {index, fraction};
  }
  return wrap_far_axis(x, size);
}

struct bilinear_taps {
  std::size_t first;      // P00, as a pixel index
  std::ptrdiff_t step_x;  // P00 to P10 (and P11 back to P01): one on, or back to column 0
  std::ptrdiff_t step_y;  // P10 to P11: one row down, or up to row 0
  float fx;
  float fy;
};

inline bilinear_taps find_taps(float x, float y, std::int32_t width, std::int32_t height) {
  const wrapped_axis across = wrap_axis(x, width);
  const wrapped_axis down = wrap_axis(y, height);
  // The wrap is patched in at the last column and the last row only.
  const std::ptrdiff_t step_x = across.index + 1 == width ? -std::ptrdiff_t{across.index} : 1;
  const std::ptrdiff_t step_y =
      down.index + 1 == height ? -std::ptrdiff_t{down.index} * width : std::ptrdiff_t{width};
  const std::size_t first = static_cast<std::size_t>(down.index) * static_cast<std::size_t>(width) +
                            static_cast<std::size_t>(across.index);
  return {first, step_x, step_y, across.fraction, down.fraction};
}
