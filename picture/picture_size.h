// The picture sizes that the readers accept.
#pragma once

#include <cstdint>

// True when both sides are positive and width * height * bytes_per_pixel fits in a 32-bit
// signed byte count. Files that claim anything else are refused before any store is allocated.
inline bool picture_size_fits(std::int32_t width, std::int32_t height, int bytes_per_pixel) {
  if (width <= 0 || height <= 0) return false;
  // The pixel count alone stays below 2^62; the byte count is formed only once it is small.
  std::int64_t count = std::int64_t{width} * height;
  return count <= INT32_MAX && count * bytes_per_pixel <= INT32_MAX;
}
