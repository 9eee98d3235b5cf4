// The Radiance half of the loader on arbitrary bytes, straight from memory: header, size limit,
// store, pixel data and tone, exactly as load runs them on a file that is not BMP.
#include <cstddef>
#include <cstdint>

#include "image/bmp_float.h"
#include "picture/byte_reader.h"
#include "picture/picture_loader.h"
#include "picture/reader_size_limit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  byte_reader file(data, size);
  bmp_float picture;
  load_rgbe(picture, file);
  // Pixels only ever come with a size that the readers accept.
  if (picture.pixels != nullptr &&
      !picture_size_fits(picture.width, picture.height, sizeof(color))) {
    __builtin_trap();
  }
  return 0;
}
