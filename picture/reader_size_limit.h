// The readers' size limit: the picture sizes that a file may claim, checked before any store
// is allocated.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/checked_byte_count.h"

// The most pixels a picture may have. Every index into a picture's pixels then fits in a 32-bit
// signed integer; the byte offsets into its store (12 bytes a pixel for floats) do not, and are
// computed in std::size_t.
inline constexpr std::int64_t max_picture_pixels = INT32_MAX;

// True when both sides are positive, width * height is at most max_picture_pixels, and the
// store's byte count width * height * bytes_per_pixel fits in a std::size_t. Files that claim
// anything else are refused before any store is allocated; whether the store then fits in
// memory is for the allocation to tell.
inline bool picture_size_fits(std::int32_t width, std::int32_t height,
                              std::size_t bytes_per_pixel) {
  return checked_byte_count(width, height, 1, max_picture_pixels) != 0 &&
         checked_byte_count(width, height, bytes_per_pixel) != 0;
}
