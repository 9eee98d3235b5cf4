// The JPEG reader on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "fuzz/display_encoded_check.h"
#include "picture/jpeg_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Small bands, so that small inputs cross band boundaries too.
  return check_display_encoded_reader(
      [](bmp_float& picture, byte_reader& file) { return read_jpeg(picture, file, 64); }, data,
      size);
}
