// Reader of Radiance RGBE pictures: the text header, flat and run-length scanlines, and the
// conversion of one four-byte pixel.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "image/bmp_float.h"
#include "image/color.h"
#include "picture/byte_reader.h"
#include "picture/read_outcome.h"

// The factor 2^(E - 136) of each exponent byte E, as computed in double precision and rounded to
// single precision. Every factor is a power of two that a float holds exactly (2^-135 as a
// subnormal), so the table is built from the bit patterns; entry 0 is zero, which makes E = 0
// black whatever the mantissas.
inline constexpr std::array<float, 256> rgbe_exponent_factor = [] {
  std::array<float, 256> factors{};
  for (int e = 1; e < 256; ++e) {
    int power = e - 136;
    std::uint32_t bits = power >= -126 ? static_cast<std::uint32_t>(power + 127) << 23
                                       : std::uint32_t{1} << (power + 149);
    factors[static_cast<std::size_t>(e)] = std::bit_cast<float>(bits);
  }
  return factors;
}();

// Each channel is m * 2^(E - 136); no half step is added to the mantissa.
inline void rgbe_to_color(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                          std::uint8_t exponent, color& out) {
  float factor = rgbe_exponent_factor[exponent];
  out.red = static_cast<float>(red) * factor;
  out.green = static_cast<float>(green) * factor;
  out.blue = static_cast<float>(blue) * factor;
}

// What a header gave, line by line: gamma and exposure start at 1.0; height and width count only
// once a resolution line (or, for height, the first half of one) gave them.
struct rgbe_header_values {
  float gamma = 1.0f;
  float exposure = 1.0f;
  std::int32_t height = 0;
  std::int32_t width = 0;
  bool height_seen = false;
  bool width_seen = false;
};

// Reads the header from the start of the file into header, touching no picture. Accepted once
// both the format line and the resolution line were seen; the file is then at the first byte of
// the pixel data. A refused header still holds what its lines gave before the end.
read_outcome parse_rgbe_header(byte_reader& file, rgbe_header_values& header);

// Puts a header into the picture: gamma and exposure, and height and width as far as the header
// gave them. The picture's store, which belongs to the size it had, is released.
void commit_rgbe_header(const rgbe_header_values& header, bmp_float& picture);

// The reader's two-step interface on a picture (header, then pixels into an allocated store),
// kept beside the forms the loader uses, which check the size and allocate in between.
// parse_rgbe_header, then commit_rgbe_header, accepted or not; true when accepted.
bool read_rgbe_header(bmp_float& picture, byte_reader& file);

// Decodes height scanlines of width pixels into out, which holds room for them. written
// receives the number of pixels stored, from the first on; the rest are not touched. An accepted
// file is left just after the last byte the picture used, as far as the input can seek.
//
// Run-length scanlines are decoded on the worker threads: one pass walks the counts of a block of
// the file to find where each scanline starts (and every fault the data holds), then the workers
// decode the block's scanlines side by side. Outcome, pixels and written are those of
// decode_rgbe_pixels_reference, bit for bit; a stop request is asked as often as there. A block
// holds block_size bytes, or one longest possible scanline where that is more; the tests use
// small blocks to put block ends everywhere in a small file.
inline constexpr std::size_t rgbe_block_size = std::size_t{16} << 20;
read_outcome decode_rgbe_pixels(byte_reader& file, std::int32_t width, std::int32_t height,
                                color* out, std::size_t& written,
                                std::size_t block_size = rgbe_block_size);

// The same decoding straight through, one scanline after the other on the calling thread, each
// piece read from the file as it comes: the reference that the parallel form is held to.
read_outcome decode_rgbe_pixels_reference(byte_reader& file, std::int32_t width,
                                          std::int32_t height, color* out, std::size_t& written);

// decode_rgbe_pixels into picture.pixels at the picture's size; true when accepted.
bool read_rgbe_pixels(bmp_float& picture, byte_reader& file, std::size_t& written);
bool read_rgbe_pixels(bmp_float& picture, byte_reader& file);
