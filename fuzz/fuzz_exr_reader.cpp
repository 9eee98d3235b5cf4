// The OpenEXR reader on arbitrary bytes, in small blocks of rows so that every block boundary of
// a small picture is crossed. Inputs whose data windows claim more than 2^20 pixels are passed
// over (exr_window_claim.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/exr_window_claim.h"
#include "image/bmp_float.h"
#include "picture/byte_reader.h"
#include "picture/exr_reader.h"
#include "picture/reader_size_limit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (fuzz_exr::claims_a_huge_window(data, size)) return 0;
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
