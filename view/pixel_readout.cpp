#include "view/pixel_readout.h"

#include <cmath>
#include <cstddef>

#include "view/stretch_fill.h"
#include "view/view_fill.h"
#include "image/bilinear_taps.h"
#include "math/environment_map.h"
#include "math/vector3.h"

namespace {

// The nearest whole coordinate to a sample coordinate, wrapped as the sample wraps it: the
// sample's first neighbour, or the next one once the fraction reaches a half.
std::int32_t nearest_index(float coordinate, std::int32_t size) {
  const wrapped_axis axis = wrap_axis(coordinate, size);
  if (!(axis.fraction >= 0.5f)) return axis.index;
  return axis.index + 1 == size ? 0 : axis.index + 1;
}

// The stretch's index for view position `position` of a view of view_size over size pixels:
// the same additions from 0 as stretch_columns and the row fill.
std::int32_t stretched_position(std::int32_t position, std::int32_t size, std::int32_t view_size) {
  const float step = static_cast<float>(size) / static_cast<float>(view_size);
  float at = 0.0f;
  for (std::int32_t i = 0; i < position; ++i) at = at + step;
  return stretched_index(at, size - 1);
}

}  // namespace

bool picture_pixel_under(const readout_view& view, std::int32_t width, std::int32_t height,
                         std::int32_t view_x, std::int32_t view_y, std::int32_t* x,
                         std::int32_t* y) {
  if (width < 1 || height < 1 || view.view_width < 1 || view.view_height < 1) return false;
  if (view_x < 0 || view_x >= view.view_width || view_y < 0 || view_y >= view.view_height)
    return false;
  if (view.mode == 0) {
    *x = stretched_position(view_x, width, view.view_width);
    *y = stretched_position(view_y, height, view.view_height);
    return true;
  }
  if (view.mode != 1 && view.mode != 2) return false;
  // The render step's ray through the pixel and its point in the picture.
  vector3 d{centre_offset(view_x, view.view_width), centre_offset(view_y, view.view_height),
            view.focal_length};
  normalize(d);
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  const picture_point at = view.mode == 1 ? lightmap_point(view.orientation, d, w, h)
                                          : spheremap_point(view.orientation, d, w, h);
  *x = nearest_index(at.x, width);
  *y = nearest_index(at.y, height);
  return true;
}

double loaded_value(float stored, const stored_tone& tone) {
  // Powers of two: exact in double for any step count a session can reach.
  const double unstepped = std::ldexp(static_cast<double>(stored), -tone.steps);
  return std::pow(unstepped, 1.0 / static_cast<double>(tone.gamma)) /
         static_cast<double>(tone.exposure);
}

bool read_pixel(const color* pixels, std::int32_t width, std::int32_t height,
                const readout_view& view, const stored_tone& tone, std::int32_t view_x,
                std::int32_t view_y, pixel_value* value) {
  std::int32_t x = 0, y = 0;
  if (pixels == nullptr || !picture_pixel_under(view, width, height, view_x, view_y, &x, &y))
    return false;
  const color& stored = pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                               static_cast<std::size_t>(x)];
  value->x = x;
  value->y = y;
  value->red = loaded_value(stored.red, tone);
  value->green = loaded_value(stored.green, tone);
  value->blue = loaded_value(stored.blue, tone);
  value->luminance = 0.2126 * value->red + 0.7152 * value->green + 0.0722 * value->blue;
  return true;
}
