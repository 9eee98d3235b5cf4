// Colour to bytes: values above 1 (and NaN) clip to 255; there is no lower clamp, so a negative
// value keeps the low 8 bits of its truncated product like a plain integer conversion would.
#include "view/color_to_bytes.h"

#include <cmath>

namespace {

std::uint8_t channel_byte(float channel) {
  // "not at most 1" also catches NaN.
  float v = channel <= 1.0f ? channel : 1.0f;
  double scaled = static_cast<double>(v) * 255.0;
  if (scaled >= 0.0) return static_cast<std::uint8_t>(static_cast<int>(scaled));

  // Negative values never come from the readers or the tone pass; still give them the low
  // 8 bits of the truncated integer, without an out-of-range conversion for huge ones.
  if (std::isinf(scaled)) return 0;
  double low = std::fmod(std::trunc(scaled), 256.0);
  if (low < 0.0) low += 256.0;
  return static_cast<std::uint8_t>(low);
}

}  // namespace

std::array<std::uint8_t, 4> color_to_bytes(const color& c) {
  return {channel_byte(c.red), channel_byte(c.green), channel_byte(c.blue), 0};
}
