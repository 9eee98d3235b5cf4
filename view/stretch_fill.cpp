// The row fill of render mode 0: a table of source columns shared by all rows, each row copied
// from its source row through color_to_bytes, eight pixels at a time with AVX2.
#include "view/stretch_fill.h"

#include <cstddef>

#include "image/color_lanes.h"
#include "math/avx2_switch.h"

namespace {

// The source row of view row first_row: the same additions from 0 as the loop over all rows.
float source_row_position(std::int32_t first_row, float sy) {
  float fy = 0.0f;
  for (std::int32_t y = 0; y < first_row; ++y) fy = fy + sy;
  return fy;
}

const color* source_row(const stretch_fill_job& job, float fy) {
  const std::int32_t r = stretched_index(fy, job.picture_height - 1);
  return job.pixels + static_cast<std::size_t>(r) * static_cast<std::size_t>(job.picture_width);
}

void scalar_rows(const stretch_fill_job& job, std::int32_t first_row, std::int32_t end_row,
                 std::uint32_t* view) {
  const float sy = static_cast<float>(job.picture_height) / static_cast<float>(job.view_height);
  float fy = source_row_position(first_row, sy);
  for (std::int32_t y = first_row; y < end_row; ++y) {
    const color* source = source_row(job, fy);
    std::uint32_t* row =
        view + static_cast<std::size_t>(y) * static_cast<std::size_t>(job.view_width);
    for (std::int32_t x = 0; x < job.view_width; ++x) {
      row[x] = packed_color(source[job.columns[x]], job.packing);
    }
    fy = fy + sy;
  }
}

#if defined(__x86_64__)

// Eight view pixels from source columns columns[0..7] of the source row.
[[gnu::target("avx2")]] inline __m256i group_pixels(const stretch_fill_job& job,
                                                    const color* source,
                                                    const std::int32_t* columns) {
  const color_lanes c =
      gather_colors([source, columns](int lane) { return &source[columns[lane]].red; });
  return packed_color_lanes(c, job.packing);
}

[[gnu::target("avx2")]] void avx2_rows(const stretch_fill_job& job, std::int32_t first_row,
                                       std::int32_t end_row, std::uint32_t* view) {
  const float sy = static_cast<float>(job.picture_height) / static_cast<float>(job.view_height);
  float fy = source_row_position(first_row, sy);
  const std::int32_t width = job.view_width;
  for (std::int32_t y = first_row; y < end_row; ++y) {
    const color* source = source_row(job, fy);
    // The next row's source row is fetched while this one is converted: a whole row ahead.
    const color* next = source_row(job, fy + sy);
    std::uint32_t* row = view + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    std::int32_t x = 0;
    for (; x <= width - 8; x += 8) {
      for (int i = 0; i < 8; i += 3) {
        _mm_prefetch(reinterpret_cast<const char*>(next + job.columns[x + i]), _MM_HINT_T0);
      }
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x),
                          group_pixels(job, source, job.columns + x));
    }
    for (; x < width; ++x) row[x] = packed_color(source[job.columns[x]], job.packing);
    fy = fy + sy;
  }
}

#endif  // __x86_64__

}  // namespace

std::vector<std::int32_t> stretch_columns(std::int32_t picture_width, std::int32_t view_width) {
  const float sx = static_cast<float>(picture_width) / static_cast<float>(view_width);
  std::vector<std::int32_t> columns(static_cast<std::size_t>(view_width));
  float fx = 0.0f;
  for (std::int32_t x = 0; x < view_width; ++x) {
    columns[static_cast<std::size_t>(x)] = stretched_index(fx, picture_width - 1);
    fx = fx + sx;
  }
  return columns;
}

void fill_stretched_rows(const stretch_fill_job& job, std::int32_t first_row, std::int32_t end_row,
                         std::uint32_t* view) {
#if defined(__x86_64__)
  if (avx2_enabled()) {
    avx2_rows(job, first_row, end_row, view);
    return;
  }
#endif
  scalar_rows(job, first_row, end_row, view);
}
