// The view of render modes 1 and 2 computed row by row: for each pixel the camera ray, the
// environment's lookup with its bilinear sample, and the byte conversion, equal byte for byte to
// the per-pixel path of the render step (look, color_at, sample, color_to_bytes) but without its
// shared scratch values, so that rows can be shared out among threads.
#pragma once

#include <cstdint>

#include "view/pixel_packing.h"
#include "image/color.h"
#include "math/matrix3.h"

// Offset of a pixel from the middle of the view, computed in double from the integers so that
// it is exact before the one rounding to float: the pixel at (size / 2) of an even view looks
// exactly along the axis.
float centre_offset(std::int32_t position, std::int32_t size);

// Everything a fill reads.
struct view_fill_job {
  const color* pixels;          // the picture, row 0 at the top; not null
  std::int32_t picture_width;   // at least 1
  std::int32_t picture_height;  // at least 1
  matrix3 orientation;          // the environment's orientation
  float focal_length;
  std::int32_t view_width;   // at least 1
  std::int32_t view_height;  // at least 1
  std::int32_t mode;         // 1: light probe (background_lightmap), 2: latitude-longitude
  pixel_packing packing;
};

// Writes rows [first_row, end_row) of the view; row y starts at view + y * view_width. Every
// pixel depends only on the job and its position, so any split of the rows gives the same bytes.
// Uses AVX2 when avx2_enabled(), else the same computation one pixel at a time.
void fill_view_rows(const view_fill_job& job, std::int32_t first_row, std::int32_t end_row,
                    std::uint32_t* view);
