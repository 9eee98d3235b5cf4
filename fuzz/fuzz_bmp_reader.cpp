// The BMP reader on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "image/bmp_8.h"
#include "picture/bmp_reader.h"
#include "picture/byte_reader.h"

// Feeds each input to read_bmp_from and traps when the returned count contradicts the image.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  byte_reader file(data, size);
  bmp_8 image;
  std::size_t stored = read_bmp_from(image, file);
  // A count of 0 skips both checks; with pixels present, a 3 x 2 image passes at 6 and traps at 7.
  if (stored > 0 &&
      (image.pixels == nullptr ||
       stored > static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height))) {
    __builtin_trap();
  }
  return 0;
}
