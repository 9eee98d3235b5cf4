// Small pictures built in the tests, with stores from the same allocator the classes release to.
#pragma once

#include <cstdint>

#include "image/bmp_8.h"
#include "image/bmp_float.h"
#include "image/pixel_store.h"

// Fills an empty bmp_float of width x height with colour_of(x, y).
template <class colour_function>
void fill(bmp_float& image, std::int32_t width, std::int32_t height, colour_function colour_of) {
  image.width = width;
  image.height = height;
  image.pixels = static_cast<color*>(
      allocate_pixel_store(sizeof(color) * static_cast<std::size_t>(width * height)));
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) image.pixels[y * width + x] = colour_of(x, y);
  }
}

struct rgb_bytes {
  std::uint8_t red, green, blue;
};

// Fills an empty bmp_8 of width x height with bytes_of(x, y); the fourth byte is set to 0xA5 so
// that a lookup which reads it shows up.
template <class bytes_function>
void fill(bmp_8& image, std::int32_t width, std::int32_t height, bytes_function bytes_of) {
  image.width = width;
  image.height = height;
  image.pixels = static_cast<std::uint8_t*>(
      allocate_pixel_store(4 * static_cast<std::size_t>(width * height)));
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      const rgb_bytes b = bytes_of(x, y);
      std::uint8_t* p = image.pixels + 4 * (y * width + x);
      p[0] = b.red;
      p[1] = b.green;
      p[2] = b.blue;
      p[3] = 0xA5;
    }
  }
}
