// Fills the picture from a file: BMP by its first two bytes, Radiance RGBE otherwise.
//
// Nothing here throws: stores come from allocate_pixel_store, and a failed allocation leaves the
// picture without pixels. Only pixels that the file supplied are visited after decoding, so a
// short file that claims a huge picture costs no more than its own length; the rest of the store
// stays as the allocator gave it, black.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "image/bmp_8.h"
#include "image/bmp_float.h"
#include "image/tone_pass.h"
#include "image/zero_filled_store.h"
#include "picture/bmp_reader.h"
#include "picture/byte_reader.h"
#include "picture/open_file.h"
#include "picture/picture_loader.h"
#include "picture/reader_size_limit.h"
#include "picture/rgbe_reader.h"

namespace {

void release_pixels(bmp_float& picture) {
  release_pixel_store(picture.pixels);
  picture.pixels = nullptr;
}

// Copies a BMP picture into the picture as assign would, converting only the pixels that the
// file supplied; all others are zero in both stores, and zero bytes convert to 0.0.
void load_bmp(bmp_float& picture, byte_reader& file) {
  bmp_8 image;
  const std::size_t stored = read_bmp_from(image, file);
  if (image.pixels == nullptr) return;
  if (!picture_size_fits(image.width, image.height, sizeof(color))) return;

  release_pixels(picture);
  picture.width = image.width;
  picture.height = image.height;
  const auto width = static_cast<std::size_t>(image.width);
  picture.pixels = static_cast<color*>(
      allocate_pixel_store(width * static_cast<std::size_t>(image.height) * sizeof(color)));
  if (picture.pixels == nullptr) return;
  // Whole rows from the bottom up, then the start of the row above them.
  std::size_t left = stored;
  for (std::int32_t y = image.height - 1; y >= 0 && left > 0; --y) {
    const std::size_t in_row = std::min(left, width);
    color* row = picture.pixels + static_cast<std::size_t>(y) * width;
    for (std::size_t x = 0; x < in_row; ++x) {
      row[x] = *image.pixel(static_cast<int>(x), y);
    }
    left -= in_row;
  }
}

// The most pixels that the rest of a Radiance file can still fill in a picture width pixels
// wide, or 0 when that is not known (a pipe). The cheapest row is run-length encoded: its
// four-byte header and, in each of its four planes, one two-byte run per 127 pixels; flat data
// takes four bytes a pixel. Rows narrower than 8 or wider than 32767 are always flat.
std::size_t pixels_the_file_can_fill(const byte_reader& file, std::int32_t width) {
  const std::int64_t left = file.bytes_left();
  if (left <= 0) return 0;
  const auto bytes = static_cast<std::uint64_t>(left);
  const auto w = static_cast<std::uint64_t>(width);
  if (width < 8 || width > 0x7FFF) return static_cast<std::size_t>(bytes / 4);
  const std::uint64_t cheapest_row = 4 + 4 * 2 * ((w + 126) / 127);
  // One more row for the last, partly filled one.
  return static_cast<std::size_t>((bytes / cheapest_row + 1) * w);
}

}  // namespace

void load_rgbe(bmp_float& picture, byte_reader& file) {
  if (!read_rgbe_header(picture, file)) return;
  release_pixels(picture);
  if (!picture_size_fits(picture.width, picture.height, sizeof(color))) return;

  const std::size_t count =
      static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
  picture.pixels = static_cast<color*>(allocate_pixel_store(count * sizeof(color)));
  if (picture.pixels == nullptr) return;
  // The decoder writes the store on one thread; fault in its pages on every worker first, but
  // only as far as the file can fill it, so that a short file that claims a huge picture still
  // costs no more than its own length.
  prefault_pixel_store(picture.pixels,
                       std::min(count, pixels_the_file_can_fill(file, picture.width)) *
                           sizeof(color));
  std::size_t written = 0;
  if (!read_rgbe_pixels(picture, file, written)) {
    release_pixels(picture);
    return;
  }
  // With gamma and exposure both 1 the pass changes no bit: v * 1 and pow(v, 1) are v.
  if (picture.gamma != 1.0f || picture.exposure != 1.0f) {
    tone_pass(picture.pixels, written, picture.gamma, picture.exposure);
  }
}

void bmp_float::load(const char* file_name) {
  open_file file(file_name);
  if (!file.is_open()) return;
  byte_reader reader(file.fd());

  // The probe: the first two bytes pick the reader; nothing is consumed, so both start at byte 0.
  reader.request(10);
  const std::uint8_t* probe = reader.next();
  if (reader.available() >= 2 && probe[0] == 'B' && probe[1] == 'M') {
    load_bmp(*this, reader);
  } else {
    load_rgbe(*this, reader);
  }
}
