// The byte of a negative channel: the low 8 bits of the truncated product with 255, without an
// out-of-range conversion for huge values.
#include "view/color_to_bytes.h"

#include <cmath>

std::uint8_t negative_channel_byte(float clipped) {
  const double scaled = static_cast<double>(clipped) * 255.0;
  if (std::isinf(scaled)) return 0;
  double low = std::fmod(std::trunc(scaled), 256.0);
  if (low < 0.0) low += 256.0;
  return static_cast<std::uint8_t>(low);
}
