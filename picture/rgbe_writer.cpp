// Radiance RGBE output. Unlike writers that add half a step before truncating, the mantissas are
// truncated, matching the reader, which adds no half step either: a value read back is never
// above the value written.
#include "picture/rgbe_writer.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "picture/file_replacement.h"
#include "picture/rgbe_encoder.h"
#include "picture/stop_request.h"

namespace {

// A channel as the format takes it: 0 for negative and NaN.
double nonnegative(float channel) { return channel > 0.0f ? channel : 0.0; }

std::uint8_t mantissa(double channel, double scale) {
  const double m = std::floor(channel * scale);
  return static_cast<std::uint8_t>(m > 255.0 ? 255.0 : m);
}

}  // namespace

std::array<std::uint8_t, 4> color_to_rgbe(const color& c) {
  const double red = nonnegative(c.red), green = nonnegative(c.green), blue = nonnegative(c.blue);
  double largest = red > green ? red : green;
  if (blue > largest) largest = blue;
  // 2^e just above the largest: frexp gives largest = f * 2^e with f in [0.5, 1).
  int e = 0;
  if (!(largest >= std::ldexp(1.0, -127))) return {0, 0, 0, 0};
  if (std::isinf(largest)) return {255, 255, 255, 255};
  std::frexp(largest, &e);
  if (e > 127) return {255, 255, 255, 255};
  // Powers of two times a float are exact in double, so the floor sees the exact product.
  const double scale = std::ldexp(1.0, 8 - e);
  return {mantissa(red, scale), mantissa(green, scale), mantissa(blue, scale),
          static_cast<std::uint8_t>(e + 128)};
}

bool write_rgbe(const color_image& image, const char* file_name, std::string& reason) {
  file_replacement file;
  if (!file.open(file_name, reason)) return false;
  std::FILE* out = file.stream();

  const std::string header = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " +
                             std::to_string(image.height) + " +X " + std::to_string(image.width) +
                             "\n";
  std::vector<std::array<std::uint8_t, 4>> pixels(static_cast<std::size_t>(image.width));
  std::vector<std::uint8_t> bytes;
  bytes.reserve(pixels.size() * 5 + 4);
  const bool run_length = image.width >= 8 && image.width <= 32767;
  errno = 0;
  bool written = std::fwrite(header.data(), 1, header.size(), out) == header.size();
  for (std::int32_t y = 0; written && y < image.height; ++y) {
    if (stop_requested()) {
      reason = "interrupted";
      return false;
    }
    const color* row = image.pixels + static_cast<std::size_t>(y) * pixels.size();
    for (std::size_t x = 0; x < pixels.size(); ++x) pixels[x] = color_to_rgbe(row[x]);
    bytes.clear();
    if (run_length) {
      append_rgbe_scanline(bytes, pixels.data(), pixels.size());
    } else {
      for (const auto& p : pixels) bytes.insert(bytes.end(), p.begin(), p.end());
    }
    written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  }
  if (!written) {
    reason = std::strerror(errno != 0 ? errno : EIO);
    return false;
  }
  return file.commit(reason);
}
