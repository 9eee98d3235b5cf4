// The PNG reader on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "fuzz/display_encoded_check.h"
#include "picture/png_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return check_display_encoded_reader(read_png, data, size);
}
