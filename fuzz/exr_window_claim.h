// For the fuzz targets that reach the OpenEXR reader: whether an input's data windows claim
// more pixels than a fuzzing run can afford. The library fills every pixel of a data window
// whatever the file holds, so a short input that claims millions of pixels costs seconds of page
// faults under the sanitizers without reaching any new code; the targets pass such inputs over.
// The regression files and the reader's tests cover these claims.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace fuzz_exr {

inline std::int64_t int_at(const std::uint8_t* p) {
  const std::uint32_t u =
      p[0] | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
  return static_cast<std::int32_t>(u);
}

// Whether any dataWindow attribute in the input claims more than 2^22 pixels.
inline bool claims_a_huge_window(const std::uint8_t* data, std::size_t size) {
  static constexpr char name[] = "dataWindow\0box2i";
  const std::uint8_t* end = data + size;
  for (const std::uint8_t* p = data;;) {
    p = std::search(p, end, name, name + sizeof name);
    // The name and type with their NULs, the size, then four ints.
    if (end - p < static_cast<std::ptrdiff_t>(sizeof name + 4 + 16)) return false;
    const std::uint8_t* box = p + sizeof name + 4;
    const std::int64_t width = int_at(box + 8) - int_at(box) + 1;
    const std::int64_t height = int_at(box + 12) - int_at(box + 4) + 1;
    if (width > 0 && height > 0 && width * height > (std::int64_t{1} << 22)) return true;
    ++p;
  }
}

}  // namespace fuzz_exr
