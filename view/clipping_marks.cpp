// The clipping markers' pass: the bytes of the display buffer for the clipped channels, the
// samples again for the values that are not light. The samples are recomputed the way the
// render step's portable path computes them (its ray, its layout point, its bilinear blend), so
// a NaN that the screen shows as black is found where it is shown.
#include "view/clipping_marks.h"

#include <cmath>
#include <cstddef>

#include "image/bilinear_sample.h"
#include "image/worker_pool.h"
#include "math/environment_map.h"
#include "math/vector3.h"
#include "view/stretch_fill.h"
#include "view/view_fill.h"

namespace {

// Rows a worker takes at the least: a row of a wide view is a few thousand samples.
constexpr std::size_t rows_per_range = 8;

// NaN fails every comparison, so "not at least 0" catches it with the negative values.
bool not_light(const color& c) {
  return !(c.red >= 0.0f) || !(c.green >= 0.0f) || !(c.blue >= 0.0f);
}

// A NaN or negative channel shows as byte 0: only a pixel with a 0 byte can show one, and only
// its sample is looked up again.
bool has_zero_byte(std::uint32_t pixel) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&pixel);
  return bytes[0] == 0 || bytes[1] == 0 || bytes[2] == 0;
}

bool clipped(std::uint32_t pixel) {
  // display_rgb0: red, green, blue, 0 in memory order, whatever the byte order.
  const auto* bytes = reinterpret_cast<const unsigned char*>(&pixel);
  return bytes[0] == 255 || bytes[1] == 255 || bytes[2] == 255;
}

// The sample that view pixel (x, y) shows.
color shown_sample(const clipping_job& job, const std::vector<std::int32_t>& columns,
                   const std::vector<std::int32_t>& rows, std::int32_t x, std::int32_t y) {
  if (job.mode == 0) {
    return job.pixels[static_cast<std::size_t>(rows[static_cast<std::size_t>(y)]) *
                          static_cast<std::size_t>(job.picture_width) +
                      static_cast<std::size_t>(columns[static_cast<std::size_t>(x)])];
  }
  vector3 d{centre_offset(x, job.view_width), centre_offset(y, job.view_height), job.focal_length};
  normalize(d);
  const float width = static_cast<float>(job.picture_width);
  const float height = static_cast<float>(job.picture_height);
  const picture_point at = job.mode == 1 ? lightmap_point(job.orientation, d, width, height)
                                         : spheremap_point(job.orientation, d, width, height);
  return bilinear_sample(job.pixels, job.picture_width, job.picture_height, at.x, at.y);
}

}  // namespace

std::vector<clip_mark> find_clipping_marks(const clipping_job& job) {
  const std::size_t width = static_cast<std::size_t>(job.view_width);
  std::vector<clip_mark> marks(width * static_cast<std::size_t>(job.view_height), clip_mark::none);
  const bool samples = job.look_at_samples && job.pixels != nullptr && job.picture_width >= 1 &&
                       job.picture_height >= 1 && job.mode >= 0 && job.mode <= 2;
  // Mode 0's source columns and rows, as the stretch makes them.
  std::vector<std::int32_t> columns, rows;
  if (samples && job.mode == 0) {
    columns = stretch_columns(job.picture_width, job.view_width);
    rows = stretch_columns(job.picture_height, job.view_height);
  }
  run_in_parallel(static_cast<std::size_t>(job.view_height), rows_per_range,
                  [&](std::size_t begin, std::size_t end) {
                    for (std::size_t y = begin; y < end; ++y) {
                      for (std::size_t x = 0; x < width; ++x) {
                        const std::size_t i = y * width + x;
                        if (samples && has_zero_byte(job.view[i]) &&
                            not_light(shown_sample(job, columns, rows, static_cast<std::int32_t>(x),
                                                   static_cast<std::int32_t>(y))))
                          marks[i] = clip_mark::broken;
                        else if (clipped(job.view[i]))
                          marks[i] = clip_mark::clipped;
                      }
                    }
                  });
  return marks;
}
