// One colour as 8-bit channels: the rule of the display buffer and the exported pictures.
#pragma once

#include <array>
#include <cstdint>

#include "image/color.h"

// One channel: the product with 255 in double, truncated toward zero, of the value clipped to
// [0, 1]. Whatever a file holds gets a defined byte: NaN and negative values (and -0) are 0, values
// above 1 and +Inf are 255.
inline std::uint8_t channel_byte(float channel) {
  // "Not above 0" catches NaN as well.
  if (!(channel > 0.0f)) return 0;
  const float v = channel < 1.0f ? channel : 1.0f;
  // v * 255 is exact in double, so the truncation sees the exact product.
  return static_cast<std::uint8_t>(static_cast<int>(static_cast<double>(v) * 255.0));
}

// Bytes 0, 1, 2 are red, green and blue; byte 3 is 0.
inline std::array<std::uint8_t, 4> color_to_bytes(const color& c) {
  return {channel_byte(c.red), channel_byte(c.green), channel_byte(c.blue), 0};
}
