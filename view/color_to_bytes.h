// One colour as 8-bit channels: the rule of the display buffer and the exported pictures.
#pragma once

#include <array>
#include <cstdint>

#include "image/color.h"

// The byte of a channel whose value, clipped at 1, is negative; never reached by the readers'
// or the tone pass's values, so kept out of line.
std::uint8_t negative_channel_byte(float clipped);

// One channel: values above 1 (and NaN, which is not at most 1) clip to 1; the byte is the
// product with 255 in double, truncated toward zero. There is no lower clamp: a negative value
// keeps the low 8 bits of its truncated product, like a plain integer conversion would.
inline std::uint8_t channel_byte(float channel) {
  const float v = channel <= 1.0f ? channel : 1.0f;
  // v * 255 is exact in double, so the truncation sees the exact product.
  if (v >= 0.0f) return static_cast<std::uint8_t>(static_cast<int>(static_cast<double>(v) * 255.0));
  return negative_channel_byte(v);
}

// Bytes 0, 1, 2 are red, green and blue; byte 3 is 0.
inline std::array<std::uint8_t, 4> color_to_bytes(const color& c) {
  return {channel_byte(c.red), channel_byte(c.green), channel_byte(c.blue), 0};
}
