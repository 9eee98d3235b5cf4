// The PFM reader on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "image/bmp_float.h"
#include "picture/byte_reader.h"
#include "picture/pfm_reader.h"
#include "picture/reader_size_limit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  byte_reader file(data, size);
  bmp_float picture;
  const read_outcome outcome = read_pfm(file, picture);
  // Pixels come exactly with acceptance, and only in a size that the readers accept.
  if (outcome.refused() != (picture.pixels == nullptr) ||
      (picture.pixels != nullptr &&
       !picture_size_fits(picture.width, picture.height, sizeof(color)))) {
    __builtin_trap();
  }
  return 0;
}
