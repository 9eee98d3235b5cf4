// sRGB's decoding as written, for the tests of the display-encoded readers and their tables.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

// c / 12.92 below 0.04045, else ((c + 0.055) / 1.055)^2.4, in double, then rounded to float.
inline float srgb_model(double c) {
  return static_cast<float>(c < 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
}

inline bool same_bits(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}
