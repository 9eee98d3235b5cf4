// Rewriting an environment picture in another layout: every output pixel looks in its own
// direction, turned, into the input picture.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "image/bmp_float.h"
#include "image/color.h"
#include "math/cube_direction.h"
#include "math/matrix3.h"

// view: a pinhole view through the viewer's camera, and cube: the faces of a cube map
// (cube_direction.h); output layouts only.
enum class map_layout : std::uint8_t { latlong, probe, view, cube };

// The adaptive filter: each output pixel's footprint in the input is measured along its two
// sides (the shorter of the steps from its centre's input point to its left and right
// neighbours' and to those above and below it); a side of up to 1 + adaptive_slack input pixels
// takes one sample, a longer one a sample per input pixel it spans, up to max_adaptive_samples.
// A pixel that is no larger than the input's is thus the single bilinear sample at its centre,
// bit for bit, and a smaller output integrates its footprint instead of aliasing. Where the
// mapping is nearly straight over the pixel (each axis's two steps differ by at most half an
// input pixel, clear of a lat-long input's poles), the samples lie on the parallelogram that the
// steps span around the centre's point; elsewhere each sample's direction is worked afresh.
inline constexpr int adaptive_samples = -1;
inline constexpr double adaptive_slack = 0.5;
inline constexpr int max_adaptive_samples = 16;

struct reprojection {
  map_layout from = map_layout::latlong;
  map_layout to = map_layout::latlong;
  // Applied to each output direction before the input is looked up (environment_turn.h); for a
  // view, the camera matrix.
  matrix3 turn;
  // A view's distance of the image plane from the eye, in pixels: pixel (x, y) looks along
  // (x - width / 2, y - height / 2, focal_length), as in the viewer's render step.
  float focal_length = 400.0f;
  // Samples per axis over each output pixel's square, averaged; 0 takes the viewer's single
  // bilinear sample at the pixel's own point (for a view, exactly the viewer's own lookup in
  // single precision, so that the colours are those of the viewer's render step);
  // adaptive_samples sizes each pixel's grid to its footprint in the input.
  int samples = adaptive_samples;
  // The face that a cube output fills; reproject_cube sets it for each of its rows.
  cube_face face = cube_face::pz;
  // When given, every finished output row adds 1, for a progress display on another thread.
  std::atomic<std::int64_t>* rows_done = nullptr;
};

// Fills out (width x height colours, row 0 at the top) from input (which has pixels). The rows
// are shared among the worker threads; stop, when given, is asked before every pixel, and a yes
// leaves the rest unfilled and returns false. The result does not depend on the thread count.
bool reproject(const bmp_float& input, const reprojection& job, color* out, std::int32_t width,
               std::int32_t height, bool (*stop)() = nullptr);

// The same, every direction worked from scratch for every sample: the reference that reproject
// equals bit for bit (a lat-long output takes its row and column sines and cosines from tables;
// the adaptive filter works each pixel centre's input point once for the pixel and its
// neighbours), kept for tests and benchmarks.
bool reproject_reference(const bmp_float& input, const reprojection& job, color* out,
                         std::int32_t width, std::int32_t height, bool (*stop)() = nullptr);


// The six faces of a cube map, n x n each (job.to is cube): face f's row 0 starts at faces[f] and
// its rows lie stride colours apart, so that the faces can be cells of one picture or pictures of
// their own. The 6n rows are shared among the workers as reproject shares its rows, with the same
// stop and the same result on any thread count. A pixel (x, y) covers the face's square from
// (x / n, y / n) to ((x + 1) / n, (y + 1) / n), its centre at half-pixel offsets.
bool reproject_cube(const bmp_float& input, const reprojection& job, std::int32_t n,
                    color* const faces[6], std::size_t stride, bool (*stop)() = nullptr);

// The same with every pixel worked from scratch: the reference that reproject_cube equals bit
// for bit.
bool reproject_cube_reference(const bmp_float& input, const reprojection& job, std::int32_t n,
                              color* const faces[6], std::size_t stride,
                              bool (*stop)() = nullptr);
