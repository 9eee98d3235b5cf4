// Render mode 0 computed row by row: the whole picture stretched over the view, the nearest lower
// picture pixel for each view pixel, equal byte for byte to the render step's own loop, so that
// rows can be shared out among threads.
#pragma once

#include <cstdint>
#include <vector>

#include "view/pixel_packing.h"
#include "image/color.h"

// A source coordinate as a picture index: position truncated toward zero, but never past last
// (position is never negative). The comparison in double is exact for every 32-bit index, and
// keeps the conversion in range.
inline std::int32_t stretched_index(float position, std::int32_t last) {
  if (static_cast<double>(position) >= static_cast<double>(last)) return last;
  return static_cast<std::int32_t>(position);
}

// The picture column of every view column: fx grows from 0 by repeated single-precision addition
// of picture_width / view_width (a rounding that differs from x * sx) and is truncated; a sum
// that reaches picture_width on a wide view takes the last column. Both sizes at least 1.
std::vector<std::int32_t> stretch_columns(std::int32_t picture_width, std::int32_t view_width);

// Everything a fill reads.
struct stretch_fill_job {
  const color* pixels;          // the picture, row 0 at the top; not null
  std::int32_t picture_width;   // at least 1
  std::int32_t picture_height;  // at least 1
  const std::int32_t* columns;  // stretch_columns(picture_width, view_width)
  std::int32_t view_width;      // at least 1
  std::int32_t view_height;     // at least 1
  pixel_packing packing;
};

// Writes rows [first_row, end_row) of the view; row y starts at view + y * view_width. The source
// row grows by the same repeated addition from row 0, so any split of the rows gives the same
// bytes. Uses AVX2 when avx2_enabled().
void fill_stretched_rows(const stretch_fill_job& job, std::int32_t first_row, std::int32_t end_row,
                         std::uint32_t* view);
