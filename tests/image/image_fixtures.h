// Small pictures built in the tests, with stores from the same allocator the classes release to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>

#include "image/bmp_8.h"
#include "image/bmp_float.h"
#include "image/zero_filled_store.h"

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

// Values whose products and sums round, from a fixed seed. The raw output of mt19937 is fixed by
// the standard (its distributions are not), so the values are the same everywhere.
class inexact_values {
 public:
  explicit inexact_values(std::uint32_t seed) : bits(seed) {}

  // A float in [0, 4) with a full 24-bit mantissa in play.
  float next_float() { return static_cast<float>(bits() >> 8) * 0x1p-22f; }
  std::uint8_t next_byte() { return static_cast<std::uint8_t>(bits() >> 24); }

 private:
  std::mt19937 bits;
};

// Decimal fractions that binary cannot hold, cycled through one channel of a picture.
inline constexpr float decimal_fractions[] = {0.1f, 0.3f, 1.0f / 3.0f, 0.7f, 2.9f, 1.0f / 7.0f};
inline constexpr std::size_t decimal_fraction_count =
    sizeof(decimal_fractions) / sizeof(decimal_fractions[0]);

// Fills an empty bmp_float: red cycles through the decimal fractions, green and blue are random.
inline void fill_inexact(bmp_float& image, std::int32_t width, std::int32_t height,
                         std::uint32_t seed) {
  inexact_values values(seed);
  fill(image, width, height, [&values, width](std::int32_t x, std::int32_t y) {
    const auto n = static_cast<std::size_t>(y * width + x);
    const float green = values.next_float();
    return color{decimal_fractions[n % decimal_fraction_count], green, values.next_float()};
  });
}

// Fills an empty bmp_8 with random bytes.
inline void fill_inexact(bmp_8& image, std::int32_t width, std::int32_t height,
                         std::uint32_t seed) {
  inexact_values values(seed);
  fill(image, width, height, [&values](std::int32_t, std::int32_t) {
    const std::uint8_t red = values.next_byte();
    const std::uint8_t green = values.next_byte();
    return rgb_bytes{red, green, values.next_byte()};
  });
}
