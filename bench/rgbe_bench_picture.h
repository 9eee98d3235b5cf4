// The benchmark's own Radiance files: a deterministic picture written once run-length encoded
// and once flat. Only the benchmark writes this format.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "picture/rgbe_encoder.h"

namespace rgbe_bench {

using pixel = std::array<std::uint8_t, 4>;

// Bands of flat colour (long runs), slow ramps (short runs), noise (literals) and black pixels
// (exponent 0 under noisy mantissas), changing along both axes.
inline pixel pixel_at(std::uint32_t x, std::uint32_t y) {
  std::uint32_t hash = (x * 0x9E3779B1u) ^ (y * 0x85EBCA77u);
  hash ^= hash >> 15;
  hash *= 0x2C1B3C6Du;
  hash ^= hash >> 12;
  switch ((x / 96 + y / 40) % 4) {
    case 0:  // flat colour of the band
      return {static_cast<std::uint8_t>(180 + y / 40 % 50), 150, 120,
              static_cast<std::uint8_t>(128 + y / 512)};
    case 1:  // ramp: each value held for four pixels
      return {static_cast<std::uint8_t>(x / 4), static_cast<std::uint8_t>(y / 4 + x / 8),
              static_cast<std::uint8_t>(200 - x / 16 % 64), 130};
    case 2:  // noise
      return {static_cast<std::uint8_t>(128 | hash), static_cast<std::uint8_t>(hash >> 8),
              static_cast<std::uint8_t>(hash >> 16), static_cast<std::uint8_t>(120 + (hash >> 28))};
    default:  // black whatever the mantissas
      return {static_cast<std::uint8_t>(hash), static_cast<std::uint8_t>(hash >> 8), 3, 0};
  }
}

// Writes the picture; false when the file cannot be written.
inline bool write_picture(const std::string& path, std::uint32_t width, std::uint32_t height,
                          bool run_length) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  std::string header = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(height) +
                       " +X " + std::to_string(width) + "\n";
  bool ok = std::fwrite(header.data(), 1, header.size(), file) == header.size();
  std::vector<std::uint8_t> out;
  std::vector<pixel> row(width);
  for (std::uint32_t y = 0; y < height && ok; ++y) {
    out.clear();
    if (run_length) {
      for (std::uint32_t x = 0; x < width; ++x) row[x] = pixel_at(x, y);
      append_rgbe_scanline(out, row.data(), row.size());
    } else {
      for (std::uint32_t x = 0; x < width; ++x) {
        pixel p = pixel_at(x, y);
        // The flat file must not start like a scanline header.
        if (x == 0 && y == 0 && p[0] == 2) p[0] = 3;
        out.insert(out.end(), p.begin(), p.end());
      }
    }
    ok = std::fwrite(out.data(), 1, out.size(), file) == out.size();
  }
  return std::fclose(file) == 0 && ok;
}

}  // namespace rgbe_bench
