// The readers' size limit: the picture sizes that a file may claim, checked before any store
// is allocated.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/checked_byte_count.h"

// True when both sides are positive and width * height * bytes_per_pixel fits in a 32-bit
// signed byte count. Files that claim anything else are refused before any store is allocated.
inline bool picture_size_fits(std::int32_t width, std::int32_t height,
                              std::size_t bytes_per_pixel) {
  return checked_byte_count(width, height, bytes_per_pixel, INT32_MAX) != 0;
}
