// The image that the save flow renders and write_png exports.
#pragma once

#include <cstdint>

// width x height pixels, row 0 at the top, each row left to right. The four
// bytes of a pixel in memory order are alpha, red, green, blue (whatever the
// host's byte order, so read them as bytes, not as a shifted integer).
struct argb_image {
  std::int32_t width;
  std::int32_t height;
  std::uint32_t* pixels;
};
