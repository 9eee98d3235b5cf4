// Pixel stores of a given size, the size checked before anything is allocated.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/checked_byte_count.h"
#include "image/pixel_store.h"

// A zero-filled store for width x height pixels, or nullptr when the size is empty, does not
// fit, or the memory is not there.
inline void* allocate_image_store(std::int32_t width, std::int32_t height,
                                  std::size_t pixel_bytes) {
  const std::size_t bytes = checked_byte_count(width, height, pixel_bytes);
  return bytes == 0 ? nullptr : allocate_pixel_store(bytes);
}
