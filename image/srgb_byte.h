// Linear values to 8-bit sRGB, for pictures written for the screen.
#pragma once

#include <cmath>
#include <cstdint>

// The sRGB transfer function of the channel clipped to [0, 1] (NaN counts as 0), in double,
// times 255 and rounded to the nearest byte.
inline std::uint8_t srgb_byte(float linear) {
  const double v = linear > 0.0f ? (linear < 1.0f ? static_cast<double>(linear) : 1.0) : 0.0;
  const double encoded = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
  return static_cast<std::uint8_t>(std::lround(encoded * 255.0));
}
