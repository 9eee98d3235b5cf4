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

// The most pixels an input may claim. Besides the window itself the library allocates a line or
// tile buffer of its width for each of its threads, which the sanitizers make slow to set up.
inline constexpr std::int64_t most_pixels = std::int64_t{1} << 20;

// width x height, or twice the most when a side passes it (sides run up to 2^32, whose product
// would overflow); 0 without a positive side.
inline std::int64_t area_of(std::int64_t width, std::int64_t height) {
  if (width <= 0 || height <= 0) return 0;
  constexpr std::int64_t most = most_pixels;
  return width > most || height > most ? 2 * most : width * height;
}

// Whether any attribute of the given name and type in the input has a value whose area, as area
// reads it, passes most_pixels.
template <std::size_t n>
bool claims_over(const std::uint8_t* data, std::size_t size, const char (&name_and_type)[n],
                 std::int64_t (*area)(const std::uint8_t* value)) {
  const std::uint8_t* end = data + size;
  for (const std::uint8_t* p = data;;) {
    p = std::search(p, end, name_and_type, name_and_type + n);
    // The name and type with their NULs, the size, then at least 16 bytes of value.
    if (end - p < static_cast<std::ptrdiff_t>(n + 4 + 16)) return false;
    if (area(p + n + 4) > most_pixels) return true;
    ++p;
  }
}

// Whether any data window in the input claims more than most_pixels, or any tile description
// tiles of more, for which the library allocates a buffer a thread.
inline bool claims_a_huge_window(const std::uint8_t* data, std::size_t size) {
  const auto window = [](const std::uint8_t* box) {
    return area_of(int_at(box + 8) - int_at(box) + 1, int_at(box + 12) - int_at(box + 4) + 1);
  };
  const auto tile = [](const std::uint8_t* description) {
    return area_of(int_at(description) & 0xFFFFFFFF, int_at(description + 4) & 0xFFFFFFFF);
  };
  return claims_over(data, size, "dataWindow\0box2i", +window) ||
         claims_over(data, size, "tiles\0tiledesc", +tile);
}

}  // namespace fuzz_exr
