// Where the camera has to look for the centre of the view to show a given picture pixel, in the
// two camera modes, and which view pixels show a picture pixel in the stretched mode.
#pragma once

#include <cstdint>

#include "view/grab_turn.h"

// The direction that the centre of pixel (x, y) of a width x height picture shows in render
// mode 1 (light probe) or 2 (latitude-longitude), in the frame the camera turns into: the exact
// inverse of the mode's layout in double precision, the pixel's centre on its whole coordinates
// as the bilinear sample places it.
world_direction pixel_centre_direction(std::int32_t mode, std::int32_t x, std::int32_t y,
                                       std::int32_t width, std::int32_t height);

// The yaw and pitch (degrees) that put the centre of picture pixel (x, y) at the view's centre
// pixel (view.width / 2, view.height / 2, integer halves, the one that looks straight ahead in an
// even view): of all turns that do, the one nearest to *yaw and *pitch. A pixel straight above or
// below the camera (the top and bottom rows of a latitude-longitude picture) leaves the yaw as it
// is and takes the pitch alone. False, with both unchanged, in mode 0 or for an empty picture.
bool turn_to_picture_pixel(std::int32_t mode, std::int32_t x, std::int32_t y, std::int32_t width,
                           std::int32_t height, const view_frame& view, float* yaw, float* pitch);

// The view positions [first, end) whose stretched source index (stretch_columns) is index, for a
// picture side of picture_size shown across view_size. A picture pixel that the stretch passes
// over shows in no position; it then gives the one position of the nearest lower index shown.
struct view_span {
  std::int32_t first = 0;
  std::int32_t end = 0;
};
view_span stretched_span(std::int32_t index, std::int32_t picture_size, std::int32_t view_size);
