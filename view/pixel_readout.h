// The pixel readout: which picture pixel a view pixel shows, and that pixel's value as the loader
// produced it, with the display tone and the brightness steps taken back out of the stored value.
//
// Which pixel: in modes 1 and 2 the camera ray through the view pixel (the render step's own
// single-precision ray and mapping, so the point is the one the view samples there); of the four
// pixels that the bilinear sample blends, the one nearest to the point. Pixels sit on whole
// coordinates, so that is also the pixel whose square [i - 1/2, i + 1/2) holds the point; a point
// half way between two pixels goes to the later one. In mode 0 the pixel that the stretch copies,
// by the same repeated additions as the stretch.
//
// The value: the store holds s = fl((c * exposure) ^ gamma) * 2^steps for the loader's value c
// (the display tone once, then every brighter step doubling and every darker step halving in
// place). The readout is (s / 2^steps) ^ (1 / gamma) / exposure, in double. The division by 2^steps
// is exact, so the one rounding that remains is the display tone's rounding of its power to float,
// a relative error of at most 2^-24, which the power 1 / gamma (about 2.2) turns into a relative
// error of at most 2.2 * 2^-24 (below 1.4e-7) plus a few units of double's last place:
// |readout - c| <= readout_tolerance * |c|. That holds for every finite c whose product with the
// exposure is a normal float, as long as no step overflowed (the value then reads infinite) or
// went below the normal floats (bits lost there stay lost). A NaN or a negative value reads NaN:
// the display tone made it NaN.
#pragma once

#include <cstdint>

#include "image/color.h"
#include "math/matrix3.h"

// The relative bound above, with room for the double operations.
inline constexpr double readout_tolerance = 1.4e-7;

// What the view showed: the render mode, the view's size and focal length, and the orientation
// the render step gave the environments.
struct readout_view {
  std::int32_t mode = 1;
  std::int32_t view_width = 0;
  std::int32_t view_height = 0;
  float focal_length = 400.0f;
  matrix3 orientation;
};

// What the store's values have been through since the loader: the display tone and the net
// number of brightness steps (brighter minus darker).
struct stored_tone {
  float gamma = 1.0f;
  float exposure = 1.0f;
  std::int32_t steps = 0;
};

struct pixel_value {
  std::int32_t x = 0;
  std::int32_t y = 0;
  double red = 0.0;
  double green = 0.0;
  double blue = 0.0;
  // Rec. 709, 0.2126 R + 0.7152 G + 0.0722 B in double, in that order, as the statistics take it.
  double luminance = 0.0;
};

// The picture pixel (*x, *y) that view pixel (view_x, view_y) shows, in a picture of width x
// height. False, with nothing written, for a view pixel off the view, an empty picture or view,
// or a mode other than 0, 1 and 2.
bool picture_pixel_under(const readout_view& view, std::int32_t width, std::int32_t height,
                         std::int32_t view_x, std::int32_t view_y, std::int32_t* x,
                         std::int32_t* y);

// A stored channel with the tone taken back out.
double loaded_value(float stored, const stored_tone& tone);

// The pixel under view pixel (view_x, view_y) of the width x height store and its loaded value;
// false as for picture_pixel_under.
bool read_pixel(const color* pixels, std::int32_t width, std::int32_t height,
                const readout_view& view, const stored_tone& tone, std::int32_t view_x,
                std::int32_t view_y, pixel_value* value);
