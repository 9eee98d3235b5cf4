// The Radiance half of the loader on arbitrary bytes, straight from memory: header, size limit,
// store, pixel data and tone, exactly as load runs them on a file that is not BMP. For pictures
// small enough to decode twice, the parallel decoder is also held to the straight one.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "image/bmp_float.h"
#include "picture/byte_reader.h"
#include "picture/picture_loader.h"
#include "picture/reader_size_limit.h"
#include "picture/rgbe_reader.h"

namespace {

constexpr std::size_t most_compared_pixels = std::size_t{1} << 16;

// Both decoders on the pixel data after an accepted header: the same outcome and numbers, the
// same count and bits of pixels, and for an accepted file the same place where reading stopped.
// The parallel one takes its smallest blocks, so that block ends fall everywhere.
void compare_decoders(const std::uint8_t* data, std::size_t size) {
  byte_reader header_file(data, size);
  rgbe_header_values header;
  if (parse_rgbe_header(header_file, header).refused()) return;
  if (!picture_size_fits(header.width, header.height, sizeof(color))) return;
  const std::size_t count =
      static_cast<std::size_t>(header.width) * static_cast<std::size_t>(header.height);
  if (count > most_compared_pixels) return;
  const auto at = static_cast<std::size_t>(header_file.position());
  const color unset{-1.0f, -2.0f, -3.0f};
  std::vector<color> straight(count, unset);
  std::vector<color> parallel(count, unset);
  byte_reader straight_file(data + at, size - at);
  byte_reader parallel_file(data + at, size - at);
  std::size_t straight_written = 0;
  std::size_t parallel_written = 0;
  const read_outcome want = decode_rgbe_pixels_reference(straight_file, header.width, header.height,
                                                         straight.data(), straight_written);
  const read_outcome got = decode_rgbe_pixels(parallel_file, header.width, header.height,
                                              parallel.data(), parallel_written, 1);
  if (got.reason != want.reason || got.numbers != want.numbers ||
      parallel_written != straight_written ||
      std::memcmp(parallel.data(), straight.data(), count * sizeof(color)) != 0) {
    __builtin_trap();
  }
  if (!want.refused() && parallel_file.position() != straight_file.position()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  byte_reader file(data, size);
  bmp_float picture;
  load_rgbe(picture, file);
  // Pixels only ever come with a size that the readers accept.
  if (picture.pixels != nullptr &&
      !picture_size_fits(picture.width, picture.height, sizeof(color))) {
    __builtin_trap();
  }
  compare_decoders(data, size);
  return 0;
}
