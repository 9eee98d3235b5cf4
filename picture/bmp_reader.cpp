// Reader of uncompressed 8-bit and 24-bit BMP pictures.
//
// Only the signature, the pixel data offset and the size fields of the short (12-byte) or long
// info header are looked at, and the long header's compression field only to tell the caller
// that run-length pixels were read as uncompressed indices. The palette is always taken from
// byte 54 in four-byte entries. Rows stored top first (a negative height) and sizes whose store
// does not fit in a 32-bit signed byte count are refused. Pixels and palette entries that a short
// file does not supply are black. Whatever the file holds, the image's old store is released.
#include "picture/bmp_reader.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

#include "image/zero_filled_store.h"
#include "picture/open_file.h"
#include "picture/reader_size_limit.h"

namespace {

constexpr std::size_t header_size = 30;
constexpr std::uint64_t palette_offset = 54;
constexpr std::size_t palette_entries = 256;

using palette_entry = std::array<std::uint8_t, 4>;  // red, green, blue, unused

std::uint32_t little_16(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0] | bytes[1] << 8);
}

std::uint32_t little_32(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// Reads blue, green, red triples into one row of pixels; returns how many the file supplied.
std::size_t read_row_24(byte_reader& file, std::uint8_t* row, std::size_t width) {
  std::size_t x = 0;
  while (x < width) {
    if (!file.request(3)) break;
    std::size_t n = std::min(width - x, file.available() / 3);
    const std::uint8_t* bytes = file.next();
    std::uint8_t* out = row + x * 4;
    for (std::size_t i = 0; i < n; ++i, bytes += 3, out += 4) {
      out[0] = bytes[2];
      out[1] = bytes[1];
      out[2] = bytes[0];
    }
    file.consume(n * 3);
    x += n;
  }
  return x;
}

// Reads palette indices into one row of pixels; returns how many the file supplied.
std::size_t read_row_8(byte_reader& file, std::uint8_t* row, std::size_t width,
                       const palette_entry* palette) {
  std::size_t x = 0;
  while (x < width) {
    if (!file.request(1)) break;
    std::size_t n = std::min(width - x, file.available());
    const std::uint8_t* indices = file.next();
    std::uint8_t* out = row + x * 4;
    for (std::size_t i = 0; i < n; ++i, out += 4) {
      std::memcpy(out, palette[indices[i]].data(), 4);
    }
    file.consume(n);
    x += n;
  }
  return x;
}

// Fills the palette from byte 54, as far as the file goes; the entries are stored blue, green,
// red and one skipped byte, and a short file leaves the rest (or the rest of an entry) black.
void read_palette(byte_reader& file, palette_entry* palette) {
  std::uint8_t bytes[palette_entries * 4];
  file.seek(palette_offset);
  std::size_t got = file.read(bytes, sizeof bytes);
  for (std::size_t i = 0; i < got; ++i) {
    std::size_t component = i % 4;
    if (component < 3) palette[i / 4][2 - component] = bytes[i];
  }
}

}  // namespace

std::size_t read_bmp_from(bmp_8& image, byte_reader& file, read_outcome* outcome) {
  read_outcome ignored;
  read_outcome& result = outcome != nullptr ? *outcome : ignored;
  result = {};
  // The old store belongs to the old size: whatever this file holds, it goes.
  release_pixel_store(image.pixels);
  image.pixels = nullptr;

  std::uint8_t header[header_size];
  const std::size_t got = file.read(header, header_size);
  if (got != header_size) {
    result = refusal(read_reason::bmp_header_cut, static_cast<std::int64_t>(got));
    return 0;
  }
  if (header[0] != 'B' || header[1] != 'M') {
    result = refusal(read_reason::bmp_no_signature);
    return 0;
  }

  // Take the size from the short or the long info header.
  const std::uint64_t data_offset = little_32(header + 10);
  const bool short_header = little_32(header + 14) == 12;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint32_t bits = 0;
  if (short_header) {
    width = static_cast<std::int32_t>(little_16(header + 18));
    height = static_cast<std::int32_t>(little_16(header + 20));
    bits = header[24];
  } else {
    width = static_cast<std::int32_t>(little_32(header + 18));
    height = static_cast<std::int32_t>(little_32(header + 22));
    bits = little_16(header + 28);
    // The compression field follows the header block; run-length pixels are still read as
    // indices, but the caller is told.
    std::uint8_t compression[4];
    if (file.read(compression, sizeof compression) == sizeof compression) {
      const std::uint32_t method = little_32(compression);
      result.run_length_bmp = method == 1 || method == 2;
    }
  }
  image.width = width;
  image.height = height;
  if (bits != 24 && bits != 8) {
    result.reason = read_reason::bmp_depth;
    result.numbers = {bits, 0, 0};
    return 0;
  }
  if (height < 0) {
    result.reason = read_reason::bmp_rows_top_first;
    result.numbers = {height, 0, 0};
    return 0;
  }
  if (!picture_size_fits(width, height, 4)) {
    result.reason =
        width < 1 || height < 1 ? read_reason::size_not_positive : read_reason::size_too_large;
    result.numbers = {width, height, 0};
    return 0;
  }

  palette_entry palette[palette_entries] = {};
  if (bits == 8) read_palette(file, palette);

  file.seek(data_offset);
  const auto row_pixels = static_cast<std::size_t>(width);
  const std::size_t row_bytes = row_pixels * 4;
  const std::size_t store_bytes = row_bytes * static_cast<std::size_t>(height);
  image.pixels = static_cast<std::uint8_t*>(allocate_pixel_store(store_bytes));
  if (image.pixels == nullptr) {
    result.reason = read_reason::out_of_memory;
    result.numbers = {width, height, static_cast<std::int64_t>(store_bytes)};
    return 0;
  }

  // Rows come bottom first; each is padded to a multiple of four bytes.
  const std::size_t filler = bits == 24 ? (4 - row_pixels * 3 % 4) % 4 : (4 - row_pixels % 4) % 4;
  std::size_t stored = 0;
  for (std::int32_t y = height - 1; y >= 0; --y) {
    std::uint8_t* row = image.pixels + static_cast<std::size_t>(y) * row_bytes;
    std::size_t got_row = bits == 24 ? read_row_24(file, row, row_pixels)
                                     : read_row_8(file, row, row_pixels, palette);
    stored += got_row;
    if (got_row < row_pixels) break;
    file.skip(filler);
  }
  return stored;
}

void bmp_8::read_bmp(const char* file_name) {
  open_file file(file_name);
  if (!file.is_open()) return;
  byte_reader reader(file.fd());
  read_bmp_from(*this, reader);
}

bmp_8::bmp_8(const char* file_name) : bmp_8() {
  read_bmp(file_name);
}
