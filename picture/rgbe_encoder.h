// Writer of Radiance RGBE run-length scanlines: the exact inverse of the reader's run-length
// decoding. The converter's Radiance output (rgbe_writer.h), the reader tests, the decoding
// benchmark and the sample picture's generator write their scanlines with this. Header-only and
// on the standard library alone, so that the generator needs no library of the program.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The four bytes that open a run-length scanline: 2, 2, then the width, high byte first. The
// format takes widths of 8 to 32767 as run-length; the tests also write others on purpose.
inline void append_rgbe_scanline_header(std::vector<std::uint8_t>& out, std::size_t width) {
  out.insert(out.end(), {2, 2, static_cast<std::uint8_t>(width >> 8),
                         static_cast<std::uint8_t>(width & 0xFF)});
}

// One component plane of n bytes: three or more equal bytes (up to 127) as a run, the rest as
// literals of up to 128 bytes, each literal ending where the next run starts.
inline void append_rgbe_plane(std::vector<std::uint8_t>& out, const std::uint8_t* plane,
                              std::size_t n) {
  auto run_starts = [&](std::size_t at) {
    return at + 2 < n && plane[at] == plane[at + 1] && plane[at] == plane[at + 2];
  };
  std::size_t i = 0;
  while (i < n) {
    // A run: 128 plus its length, then the repeated byte.
    if (run_starts(i)) {
      std::size_t length = 3;
      while (i + length < n && length < 127 && plane[i + length] == plane[i]) ++length;
      out.push_back(static_cast<std::uint8_t>(128 + length));
      out.push_back(plane[i]);
      i += length;
      continue;
    }
    // A literal: its length, then the bytes as they are.
    std::size_t end = i + 1;
    while (end < n && end - i < 128 && !run_starts(end)) ++end;
    out.push_back(static_cast<std::uint8_t>(end - i));
    out.insert(out.end(), plane + i, plane + end);
    i = end;
  }
}

// A whole run-length scanline of width pixels (red, green, blue mantissas and exponent): its
// header, then the red, green, blue and exponent planes.
inline void append_rgbe_scanline(std::vector<std::uint8_t>& out,
                                 const std::array<std::uint8_t, 4>* pixels, std::size_t width) {
  append_rgbe_scanline_header(out, width);
  std::vector<std::uint8_t> plane(width);
  for (std::size_t component = 0; component < 4; ++component) {
    for (std::size_t x = 0; x < width; ++x) plane[x] = pixels[x][component];
    append_rgbe_plane(out, plane.data(), width);
  }
}
