// Reprojection of an environment picture, in the viewer's layouts (environment_map.h) worked in
// double precision (direction_point.h). Each output pixel (pixels on whole coordinates, as
// sample() places them) covers the square of side 1 around its point; the default averages an
// n x n grid of points at the centres of that square's cells, each looked up in the input with
// the viewer's own bilinear sample, so that a smaller output integrates over its footprint
// instead of aliasing, and an output as large as the input or larger is never coarser than the
// single bilinear sample.
#include "view/reprojection.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <vector>

#include "image/bilinear_sample.h"
#include "image/worker_pool.h"
#include "math/direction_point.h"
#include "math/environment_map.h"
#include "math/pixel_direction.h"
#include "math/vector3.h"
#include "view/view_fill.h"

namespace {

direction3 output_direction(const reprojection& job, double x, double y, double width,
                            double height) {
  switch (job.to) {
    case map_layout::latlong:
      return latlong_direction(x, y, width, height);
    case map_layout::probe:
      return probe_direction(x, y, width, height);
    case map_layout::cube:
      // Pixels of the face sit half a pixel in from its edges.
      return cube_direction(job.face, (x + 0.5) / width, (y + 0.5) / height);
    case map_layout::view:
      break;
  }
  // The camera ray through the point, normalised in double.
  const double rx = x - width * 0.5, ry = y - height * 0.5, rz = job.focal_length;
  const double length = std::sqrt(rx * rx + ry * ry + rz * rz);
  return {rx / length, ry / length, rz / length};
}

// The viewer's own lookup for the view's pixel (x, y): the render step's single-precision camera
// ray and the environment's mapping, then the bilinear sample.
color viewer_color(const bmp_float& input, const reprojection& job, std::int32_t x,
                   std::int32_t y, std::int32_t width, std::int32_t height) {
  vector3 d{centre_offset(x, width), centre_offset(y, height), job.focal_length};
  normalize(d);
  const float w = static_cast<float>(input.width), h = static_cast<float>(input.height);
  const picture_point at = job.from == map_layout::latlong
                               ? spheremap_point(job.turn, d, w, h)
                               : lightmap_point(job.turn, d, w, h);
  return bilinear_sample(input.pixels, input.width, input.height, at.x, at.y);
}

// Where direction d (in the output's frame) falls in the input: d turned, then its point in the
// input's layout, before any clamping.
point2 input_point(const bmp_float& input, const reprojection& job, const direction3& d) {
  const auto& m = job.turn.m;
  const direction3 e{m[0][0] * d.x + m[0][1] * d.y + m[0][2] * d.z,
                     m[1][0] * d.x + m[1][1] * d.y + m[1][2] * d.z,
                     m[2][0] * d.x + m[2][1] * d.y + m[2][2] * d.z};
  const double w = input.width, h = input.height;
  return job.from == map_layout::latlong ? latlong_point(e, w, h) : probe_point(e, w, h);
}

// The viewer's bilinear sample at an input point.
color sample_at(const bmp_float& input, const reprojection& job, point2 at) {
  // Below a lat-long picture's last row lies straight down, which the picture does not hold;
  // wrapping would blend in the top row (straight up), so the last row stands for it.
  if (job.from == map_layout::latlong && at.y > input.height - 1.0) at.y = input.height - 1.0;
  return bilinear_sample(input.pixels, input.width, input.height, static_cast<float>(at.x),
                         static_cast<float>(at.y));
}

// The input's colour in direction d (in the output's frame).
color input_color(const bmp_float& input, const reprojection& job, const direction3& d) {
  return sample_at(input, job, input_point(input, job, d));
}

// The step from a to b in input pixels; a lat-long picture's columns wrap, so the short way
// round is taken.
point2 input_step(const bmp_float& input, const reprojection& job, const point2& a,
                  const point2& b) {
  double dx = b.x - a.x;
  if (job.from == map_layout::latlong) {
    const double w = input.width;
    if (dx > w / 2) dx -= w;
    if (dx < -w / 2) dx += w;
  }
  return {dx, b.y - a.y};
}

double squared_length(const point2& p) { return p.x * p.x + p.y * p.y; }

// Two steps along one axis of the output from a pixel's centre to its neighbours' that differ
// by at most half an input pixel: the mapping bends so little over the pixel that its points
// lie within a sixteenth of an input pixel of the straight line through the centre's point.
bool steps_agree(const point2& a, const point2& b) {
  const point2 difference{b.x - a.x, b.y - a.y};
  return squared_length(difference) <= 0.25;
}

// Samples along one axis of an output pixel whose footprint there spans a side of squared length
// squared_extent input pixels: one bilinear sample for a side of up to 1 + adaptive_slack pixels
// (the sample's own tent spans two), then one more for each further pixel, up to
// max_adaptive_samples.
int adaptive_count(double squared_extent) {
  constexpr double single = (1.0 + adaptive_slack) * (1.0 + adaptive_slack);
  if (!(squared_extent > single)) return 1;  // NaN as well
  const double wanted = std::ceil(std::sqrt(squared_extent) - adaptive_slack);
  return wanted >= max_adaptive_samples ? max_adaptive_samples : static_cast<int>(wanted);
}

// The adaptive filter's pixel from the input points of its centre and of its four neighbours'
// centres (left, right, above, below): the shorter of the steps to the left and the right
// neighbour is the footprint's width in input pixels, the shorter of those up and down its
// height, and each side gets adaptive_count samples. The shorter step, because a neighbour
// beyond a pole or a probe's rim lands far away while the pixel itself is small. A pixel no
// larger than an input pixel is the single bilinear sample at its centre, as --filter bilinear
// takes it (for a view, the viewer's own lookup).
color adaptive_color(const bmp_float& input, const reprojection& job, std::int32_t x,
                     std::int32_t y, std::int32_t width, std::int32_t height, const point2& centre,
                     const point2& left, const point2& right, const point2& above,
                     const point2& below) {
  const double w = width, h = height;
  const point2 to_left = input_step(input, job, left, centre);
  const point2 to_right = input_step(input, job, centre, right);
  const point2 to_above = input_step(input, job, above, centre);
  const point2 to_below = input_step(input, job, centre, below);
  const int nx =
      adaptive_count(std::min(squared_length(to_left), squared_length(to_right)));
  const int ny =
      adaptive_count(std::min(squared_length(to_above), squared_length(to_below)));
  if (nx == 1 && ny == 1) {
    return job.to == map_layout::view ? viewer_color(input, job, x, y, width, height)
                                      : sample_at(input, job, centre);
  }
  double red = 0.0, green = 0.0, blue = 0.0;
  const auto add = [&](const color& c) {
    red += c.red;
    green += c.green;
    blue += c.blue;
  };
  const point2 across{(to_left.x + to_right.x) / 2, (to_left.y + to_right.y) / 2};
  const point2 down{(to_above.x + to_below.x) / 2, (to_above.y + to_below.y) / 2};
  // A lat-long picture's rows next to a pole bend round it: no parallelogram there.
  const double reach = (std::fabs(across.y) + std::fabs(down.y)) / 2;
  const bool clear_of_poles = job.from != map_layout::latlong ||
                              (centre.y - reach >= 1.0 && centre.y + reach <= input.height - 2.0);
  if (clear_of_poles && steps_agree(to_left, to_right) && steps_agree(to_above, to_below)) {
    // The footprint is a parallelogram in the input: its sample points step along the mean of
    // each axis's two steps from the centre's point, without a direction of their own.
    for (int j = 0; j < ny; ++j) {
      const double b = (j + 0.5) / ny - 0.5;
      for (int i = 0; i < nx; ++i) {
        const double a = (i + 0.5) / nx - 0.5;
        const point2 at{centre.x + a * across.x + b * down.x,
                        centre.y + a * across.y + b * down.y};
        add(sample_at(input, job, at));
      }
    }
  } else {
    // A fold or a seam within the pixel: every sample's direction worked from scratch.
    for (int j = 0; j < ny; ++j) {
      const double sy = y - 0.5 + (j + 0.5) / ny;
      for (int i = 0; i < nx; ++i) {
        const double sx = x - 0.5 + (i + 0.5) / nx;
        add(input_color(input, job, output_direction(job, sx, sy, w, h)));
      }
    }
  }
  const double count = static_cast<double>(nx) * ny;
  return {static_cast<float>(red / count), static_cast<float>(green / count),
          static_cast<float>(blue / count)};
}

// The input point of output pixel (x, y)'s centre.
point2 centre_point(const bmp_float& input, const reprojection& job, std::int32_t x,
                    std::int32_t y, std::int32_t width, std::int32_t height) {
  return input_point(input, job, output_direction(job, x, y, width, height));
}

// The straight adaptive pixel: all five points worked for it alone.
color adaptive_color(const bmp_float& input, const reprojection& job, std::int32_t x,
                     std::int32_t y, std::int32_t width, std::int32_t height) {
  const auto at = [&](std::int32_t px, std::int32_t py) {
    return centre_point(input, job, px, py, width, height);
  };
  return adaptive_color(input, job, x, y, width, height, at(x, y), at(x - 1, y), at(x + 1, y),
                        at(x, y - 1), at(x, y + 1));
}

// The centre points of three consecutive output rows, columns -1 to width, kept by one worker
// as it walks down its rows so that each row's points are worked once rather than three times.
struct point_rows {
  std::vector<point2> above, centre, below;
  std::int32_t row = -2;  // the centre row held; -2: none
  cube_face face = cube_face::pz;

  // A lat-long output's longitudes' cosines and sines, columns -1 to width, as
  // latlong_direction works them.
  std::vector<double> column_cos, column_sin;

  void fill(std::vector<point2>& points, const bmp_float& input, const reprojection& job,
            std::int32_t y, std::int32_t width, std::int32_t height) {
    const std::size_t count = static_cast<std::size_t>(width) + 2;
    points.resize(count);
    if (job.to != map_layout::latlong) {
      for (std::int32_t x = -1; x <= width; ++x)
        points[static_cast<std::size_t>(x + 1)] = centre_point(input, job, x, y, width, height);
      return;
    }
    // latlong_direction's expressions, the row's and the columns' parts worked once.
    constexpr double pi = 3.14159265358979323846;
    const double w = width, h = height;
    if (column_cos.size() != count) {
      column_cos.resize(count);
      column_sin.resize(count);
      for (std::int32_t x = -1; x <= width; ++x) {
        const double phi = (0.5 - x / w) * 2.0 * pi;
        column_cos[static_cast<std::size_t>(x + 1)] = std::cos(phi);
        column_sin[static_cast<std::size_t>(x + 1)] = std::sin(phi);
      }
    }
    const double theta = pi * (1.0 - y / h);
    const double across = std::sin(theta), up = std::cos(theta);
    for (std::size_t i = 0; i < count; ++i)
      points[i] = input_point(input, job, {across * column_cos[i], up, across * column_sin[i]});
  }

  // Makes row y the centre row, moving the held rows along when y follows the last one.
  void move_to(const bmp_float& input, const reprojection& job, std::int32_t y,
               std::int32_t width, std::int32_t height) {
    if (row == y - 1 && face == job.face) {
      std::swap(above, centre);
      std::swap(centre, below);
      fill(below, input, job, y + 1, width, height);
    } else {
      fill(above, input, job, y - 1, width, height);
      fill(centre, input, job, y, width, height);
      fill(below, input, job, y + 1, width, height);
    }
    row = y;
    face = job.face;
  }
};

// One adaptive row from the held points: the same points, and so the same floats, as the
// straight adaptive pixel's.
bool fill_adaptive_row(const bmp_float& input, const reprojection& job, color* row,
                       std::int32_t y, std::int32_t width, std::int32_t height, bool (*stop)(),
                       point_rows& points) {
  points.move_to(input, job, y, width, height);
  for (std::int32_t x = 0; x < width; ++x) {
    if (stop != nullptr && stop()) return false;
    const std::size_t i = static_cast<std::size_t>(x) + 1;
    row[x] = adaptive_color(input, job, x, y, width, height, points.centre[i],
                            points.centre[i - 1], points.centre[i + 1], points.above[i],
                            points.below[i]);
  }
  return true;
}

// One output row; false when stop said yes. It is asked before every pixel: a pixel of 64 x 64
// samples takes milliseconds, a row of them seconds.
bool fill_row(const bmp_float& input, const reprojection& job, color* row, std::int32_t y,
              std::int32_t width, std::int32_t height, bool (*stop)()) {
  const double w = width, h = height;
  const int n = job.samples;
  const double step = n > 0 ? 1.0 / n : 0.0;
  for (std::int32_t x = 0; x < width; ++x) {
    if (stop != nullptr && stop()) return false;
    if (n < 0) {
      row[x] = adaptive_color(input, job, x, y, width, height);
      continue;
    }
    if (n == 0) {
      row[x] = job.to == map_layout::view
                   ? viewer_color(input, job, x, y, width, height)
                   : input_color(input, job, output_direction(job, x, y, w, h));
      continue;
    }
    // The n x n cell centres of the pixel's square, summed in double in a fixed order.
    double red = 0.0, green = 0.0, blue = 0.0;
    for (int j = 0; j < n; ++j) {
      const double sy = y - 0.5 + (j + 0.5) * step;
      for (int i = 0; i < n; ++i) {
        const double sx = x - 0.5 + (i + 0.5) * step;
        const color c = input_color(input, job, output_direction(job, sx, sy, w, h));
        red += c.red;
        green += c.green;
        blue += c.blue;
      }
    }
    const double count = static_cast<double>(n) * n;
    row[x] = {static_cast<float>(red / count), static_cast<float>(green / count),
              static_cast<float>(blue / count)};
  }
  return true;
}

// The same row of a lat-long output with the sines and cosines that do not change along it taken
// from tables: each sub-row's polar angle is worked once, each sub-column's longitude comes from
// column_cos and column_sin (entry x * m + i for sub-column i of column x). The expressions are
// those of latlong_direction, so the directions, and every colour, are the same to the bit.
bool fill_latlong_row(const bmp_float& input, const reprojection& job, color* row, std::int32_t y,
                      std::int32_t width, std::int32_t height, bool (*stop)(),
                      const double* column_cos, const double* column_sin) {
  constexpr double pi = 3.14159265358979323846;
  const double h = height;
  const int n = job.samples;
  const int m = n > 0 ? n : 1;
  const double step = n > 0 ? 1.0 / n : 0.0;
  double row_sin[64], row_cos[64];
  for (int j = 0; j < m; ++j) {
    const double sy = n > 0 ? y - 0.5 + (j + 0.5) * step : static_cast<double>(y);
    const double theta = pi * (1.0 - sy / h);
    row_sin[j] = std::sin(theta);
    row_cos[j] = std::cos(theta);
  }
  for (std::int32_t x = 0; x < width; ++x) {
    if (stop != nullptr && stop()) return false;
    const double* cosines = column_cos + static_cast<std::size_t>(x) * m;
    const double* sines = column_sin + static_cast<std::size_t>(x) * m;
    if (n <= 0) {
      row[x] = input_color(input, job, {row_sin[0] * cosines[0], row_cos[0], row_sin[0] * sines[0]});
      continue;
    }
    double red = 0.0, green = 0.0, blue = 0.0;
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < n; ++i) {
        const color c =
            input_color(input, job, {row_sin[j] * cosines[i], row_cos[j], row_sin[j] * sines[i]});
        red += c.red;
        green += c.green;
        blue += c.blue;
      }
    }
    const double count = static_cast<double>(n) * n;
    row[x] = {static_cast<float>(red / count), static_cast<float>(green / count),
              static_cast<float>(blue / count)};
  }
  return true;
}

// Shares the rows out in runs of rows_per_run, taken by the workers one after another as they
// come free, so that a worker slowed by other work on the machine holds up no more than its
// last run; fill is asked for one row with the run's own state (a state_type made for each run)
// and says false when a stop came. Which worker fills a row changes nothing in it.
constexpr std::size_t rows_per_run = 32;

template <class state_type, class row_fill>
bool fill_rows(std::int32_t height, std::atomic<std::int64_t>* rows_done, const row_fill& fill) {
  std::atomic<bool> stopped{false};
  std::atomic<std::size_t> next_run{0};
  const std::size_t rows = static_cast<std::size_t>(height);
  const std::size_t runs = (rows + rows_per_run - 1) / rows_per_run;
  run_in_parallel(std::min(runs, worker_count()), 1, [&](std::size_t, std::size_t) {
    for (std::size_t run = next_run.fetch_add(1); run < runs; run = next_run.fetch_add(1)) {
      state_type state;
      const std::size_t end = std::min(rows, (run + 1) * rows_per_run);
      for (std::size_t y = run * rows_per_run; y < end; ++y) {
        if (stopped.load(std::memory_order_relaxed)) return;
        if (!fill(static_cast<std::int32_t>(y), state)) {
          stopped.store(true, std::memory_order_relaxed);
          return;
        }
        if (rows_done != nullptr) rows_done->fetch_add(1, std::memory_order_relaxed);
      }
    }
  });
  return !stopped.load();
}

struct no_state {};

}  // namespace

bool reproject(const bmp_float& input, const reprojection& job, color* out, std::int32_t width,
               std::int32_t height, bool (*stop)()) {
  if (job.samples < 0) {
    return fill_rows<point_rows>(height, job.rows_done, [&](std::int32_t y, point_rows& points) {
      return fill_adaptive_row(input, job, out + static_cast<std::size_t>(y) * width, y, width,
                               height, stop, points);
    });
  }
  if (job.to != map_layout::latlong || job.samples > 64) {
    return reproject_reference(input, job, out, width, height, stop);
  }
  // The longitudes' cosines and sines, as latlong_direction works them.
  constexpr double pi = 3.14159265358979323846;
  const int n = job.samples;
  const int m = n > 0 ? n : 1;
  const double step = n > 0 ? 1.0 / n : 0.0;
  const double w = width;
  std::vector<double> column_cos(static_cast<std::size_t>(width) * m);
  std::vector<double> column_sin(column_cos.size());
  for (std::int32_t x = 0; x < width; ++x) {
    for (int i = 0; i < m; ++i) {
      const double sx = n > 0 ? x - 0.5 + (i + 0.5) * step : static_cast<double>(x);
      const double phi = (0.5 - sx / w) * 2.0 * pi;
      column_cos[static_cast<std::size_t>(x) * m + i] = std::cos(phi);
      column_sin[static_cast<std::size_t>(x) * m + i] = std::sin(phi);
    }
  }
  return fill_rows<no_state>(height, job.rows_done, [&](std::int32_t y, no_state&) {
    return fill_latlong_row(input, job, out + static_cast<std::size_t>(y) * width, y, width, height,
                            stop, column_cos.data(), column_sin.data());
  });
}

bool reproject_reference(const bmp_float& input, const reprojection& job, color* out,
                         std::int32_t width, std::int32_t height, bool (*stop)()) {
  return fill_rows<no_state>(height, job.rows_done, [&](std::int32_t y, no_state&) {
    return fill_row(input, job, out + static_cast<std::size_t>(y) * width, y, width, height, stop);
  });
}

namespace {

// A cube's row y of the 6n: its face, its row on the face and where that row goes.
template <class row_fill>
bool fill_cube_rows(const reprojection& job, std::int32_t n, color* const faces[6],
                    std::size_t stride, const row_fill& fill) {
  return fill_rows<point_rows>(6 * n, job.rows_done, [&](std::int32_t y, point_rows& points) {
    reprojection face_job = job;
    face_job.to = map_layout::cube;
    face_job.face = cube_faces[static_cast<std::size_t>(y / n)];
    const std::int32_t row = y % n;
    return fill(face_job, faces[y / n] + static_cast<std::size_t>(row) * stride, row, points);
  });
}

}  // namespace

bool reproject_cube(const bmp_float& input, const reprojection& job, std::int32_t n,
                    color* const faces[6], std::size_t stride, bool (*stop)()) {
  return fill_cube_rows(job, n, faces, stride,
                        [&](const reprojection& face_job, color* row, std::int32_t y,
                            point_rows& points) {
                          return job.samples < 0 ? fill_adaptive_row(input, face_job, row, y, n, n,
                                                                     stop, points)
                                                 : fill_row(input, face_job, row, y, n, n, stop);
                        });
}

bool reproject_cube_reference(const bmp_float& input, const reprojection& job, std::int32_t n,
                              color* const faces[6], std::size_t stride, bool (*stop)()) {
  return fill_cube_rows(job, n, faces, stride,
                        [&](const reprojection& face_job, color* row, std::int32_t y,
                            point_rows&) { return fill_row(input, face_job, row, y, n, n, stop); });
}
