// The byte count of a store of width x height pixels, checked for overflow before anything is
// allocated.
#pragma once

#include <cstddef>
#include <cstdint>

// width * height * pixel_bytes, or 0 when a side is not positive, pixel_bytes is 0, or the
// product is larger than limit (by default, than any size_t). Each product is formed only once
// the division has shown that it stays within limit.
constexpr std::size_t checked_byte_count(std::int32_t width, std::int32_t height,
                                         std::size_t pixel_bytes, std::size_t limit = SIZE_MAX) {
  if (width <= 0 || height <= 0 || pixel_bytes == 0) return 0;
  const auto w = static_cast<std::size_t>(width);
  const auto h = static_cast<std::size_t>(height);
  if (w > limit / h) return 0;
  const std::size_t count = w * h;
  if (count > limit / pixel_bytes) return 0;
  return count * pixel_bytes;
}
