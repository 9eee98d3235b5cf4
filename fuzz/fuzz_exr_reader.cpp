// The OpenEXR reader on arbitrary bytes, in small blocks of rows so that every block boundary of
// a small picture is crossed.
#include <cstddef>
#include <cstdint>

#include "image/bmp_float.h"
#include "picture/byte_reader.h"
#include "picture/exr_reader.h"
#include "picture/reader_size_limit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  byte_reader file(data, size);
  bmp_float picture;
  const read_outcome outcome = read_exr(file, picture, "input", 64);
  // Pixels come exactly with acceptance, and only in a size that the readers accept.
  if (outcome.refused() != (picture.pixels == nullptr) ||
      (picture.pixels != nullptr &&
       !picture_size_fits(picture.width, picture.height, sizeof(color)))) {
    __builtin_trap();
  }
  return 0;
}
