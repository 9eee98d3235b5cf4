// The bilinear lookup with wrap-around on a store of float colours: what bmp_float::sample
// returns, for callers that hold the bare pixels.
#pragma once

#include <cstdint>

#include "image/bilinear_taps.h"
#include "image/color.h"

// The blend of the four neighbours of (x, y) in a width x height picture (both at least 1).
inline color bilinear_sample(const color* pixels, std::int32_t width, std::int32_t height, float x,
                             float y) {
  const bilinear_taps taps = find_taps(x, y, width, height);
  const float fx = taps.fx, fy = taps.fy, gx = 1.0f - taps.fx, gy = 1.0f - taps.fy;
  const color& p00 = pixels[taps.first];
  const color& p10 = (&p00)[taps.step_x];
  const color& p11 = (&p10)[taps.step_y];
  const color& p01 = (&p11)[-taps.step_x];

  // Summed in this order; another order rounds differently.
  return {p00.red * gx * gy + p10.red * fx * gy + p11.red * fx * fy + p01.red * gx * fy,
          p00.green * gx * gy + p10.green * fx * gy + p11.green * fx * fy + p01.green * gx * fy,
          p00.blue * gx * gy + p10.blue * fx * gy + p11.blue * fx * fy + p01.blue * gx * fy};
}
