// The text of the status line under the view: what is shown and how, and the picture pixel under
// the pointer. One line, fields parted by " · ", the pointer's part after "  |  ":
//
//   pano.hdr · 8192 × 4096 Radiance · panorama · 90.0° · yaw 12.0° pitch -5.0° · ×2
//
// and, while the pointer is over the view, on the same line after it:
//
//     |  (1234, 567) R 1.234 G 0.5678 B 12.34 L 1.234
//
// - the file's name without its folder; control characters in it show as "?";
// - the picture's width × height and format;
// - the mode: "whole picture" (0), "light probe" (1), "panorama" (2);
// - the horizontal field of view, 2 atan(view width / 2 / focal length), in degrees with one
//   decimal (in mode 0 too, where the camera waits for the next mode);
// - yaw and pitch in degrees with one decimal, as the view state holds them (neither wraps);
// - the brightness: the factor 2^steps that the brighter and darker keys put on the screen since
//   the picture was shown, to four significant digits (×1, ×2, ×0.5, ×1024, ×1.638e+04);
// - while the pointer is over the view: the picture pixel (x, y) it shows and that pixel's red,
//   green, blue and luminance as the loader produced them, each to four significant digits
//   (printf's %.4g: 0.1, 1.234, 1.235e+04, inf, nan).
#pragma once

#include <cstdint>
#include <string>

#include "view/pixel_readout.h"

struct status_line_state {
  std::string file_name;  // as the command line named it; the folder is left out
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::string format;  // "Radiance", "OpenEXR", ...
  std::int32_t mode = 1;
  std::int32_t view_width = 0;
  float focal_length = 400.0f;
  float yaw = 0.0f;
  float pitch = 0.0f;
  std::int32_t brightness_steps = 0;
  bool pointer_on_view = false;
  pixel_value pointer;  // read only while pointer_on_view
};

// The horizontal field of view in degrees.
double horizontal_field_of_view(std::int32_t view_width, float focal_length);

std::string status_line_text(const status_line_state& state);
