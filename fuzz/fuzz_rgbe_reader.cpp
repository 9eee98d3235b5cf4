// The Radiance reader on arbitrary bytes: header, then the pixel data into a store of the size
// that the header claims, as the loader allocates it.
#include <cstddef>
#include <cstdint>

#include "image/bmp_float.h"
#include "image/pixel_store.h"
#include "picture/byte_reader.h"
#include "picture/picture_size.h"
#include "picture/rgbe_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  byte_reader file(data, size);
  bmp_float picture;
  if (!read_rgbe_header(picture, file)) return 0;
  if (!picture_size_fits(picture.width, picture.height, sizeof(color))) return 0;
  const std::size_t count =
      static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
  picture.pixels = static_cast<color*>(allocate_pixel_store(count * sizeof(color)));
  if (picture.pixels == nullptr) return 0;
  std::size_t written = 0;
  read_rgbe_pixels(picture, file, written);
  if (written > count) __builtin_trap();
  return 0;
}
