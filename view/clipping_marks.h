// The clipping markers: which pixels of the rendered view show a clipped channel, and which show
// a value that is not a light value (NaN or negative). Worked out in a pass of its own over the
// finished display buffer and the picture, so that the render step neither changes nor slows.
#pragma once

#include <cstdint>
#include <vector>

#include "image/color.h"
#include "math/matrix3.h"

enum class clip_mark : std::uint8_t {
  none,
  clipped,  // a channel's byte in the view is 255
  broken,   // the sample that the pixel shows has a NaN or negative channel; wins over clipped
};

// Everything the pass reads: the view as the render step left it and what it was rendered from.
struct clipping_job {
  const std::uint32_t* view;  // display_rgb0 pixels, row 0 at the top; not null
  std::int32_t view_width;    // at least 1
  std::int32_t view_height;   // at least 1
  std::int32_t mode;          // 0 stretched, 1 light probe, 2 latitude-longitude
  const color* pixels;        // the picture as stored (its tone applied), row 0 at the top
  std::int32_t picture_width;
  std::int32_t picture_height;
  matrix3 orientation;  // the environments' orientation of the render
  float focal_length;
  // False when the picture holds no NaN or negative value: the samples are then not looked at,
  // since a blend of light values is a light value.
  bool look_at_samples;
};

// One mark for each view pixel, row by row. The samples are those of the render step: in mode 0
// the stretched picture pixel, in modes 1 and 2 the bilinear sample where the pixel's ray falls.
// The rows are shared out among the worker threads; the marks do not depend on their number.
std::vector<clip_mark> find_clipping_marks(const clipping_job& job);
