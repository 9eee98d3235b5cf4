// Pixel stores of a given size, the size checked before anything is allocated.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/pixel_store.h"

// width * height * pixel_bytes, or 0 when a side is not positive or the product does not fit.
inline std::size_t store_bytes(std::int32_t width, std::int32_t height, std::size_t pixel_bytes) {
  if (width <= 0 || height <= 0 || pixel_bytes == 0) return 0;
  const auto w = static_cast<std::size_t>(width);
  const auto h = static_cast<std::size_t>(height);
  if (w > SIZE_MAX / h || w * h > SIZE_MAX / pixel_bytes) return 0;
  return w * h * pixel_bytes;
}

// A zero-filled store for width x height pixels, or nullptr when the size is empty, does not
// fit, or the memory is not there.
inline void* allocate_image_store(std::int32_t width, std::int32_t height,
                                  std::size_t pixel_bytes) {
  const std::size_t bytes = store_bytes(width, height, pixel_bytes);
  return bytes == 0 ? nullptr : allocate_pixel_store(bytes);
}
