// The JPEG reader on arbitrary bytes. Inputs whose frame headers claim more than 2^22 pixels are
// passed over (jpeg_frame_claim.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/display_encoded_check.h"
#include "fuzz/jpeg_frame_claim.h"
#include "picture/jpeg_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (fuzz_jpeg::claims_a_huge_frame(data, size)) return 0;
  // Small bands, so that small inputs cross band boundaries too.
  return check_display_encoded_reader(
      [](bmp_float& picture, byte_reader& file) { return read_jpeg(picture, file, 64); }, data,
      size);
}
