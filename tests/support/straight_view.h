// What the program should show, worked out pixel by pixel from the formulas in plain single
// precision, without the program's render step, environment maps, sampling or byte conversion:
// the answer the whole-program tests compare the window and the saved files with.
#pragma once

#include <cstdint>
#include <vector>

// A picture as three floats per pixel, red, green, blue, row 0 at the top.
struct straight_picture {
  int width = 0;
  int height = 0;
  std::vector<float> rgb;
};

// The file as the program's loader reads it, then given the display tone (exposure 0.5, gamma
// 1/2.2; exposure 1.0 for a PNG or JPEG picture). Empty when the loader gives no pixels.
straight_picture displayed_picture(const char* file_name);

// Every stored channel c becomes (c * exposure) ^ gamma, as a brightness key does.
void apply_straight_tone(straight_picture& picture, float gamma, float exposure);

// A stored channel as the screen shows it: NaN, 0 and below give 0, 1 and above (+Inf among
// them) 255, anything between v * 255 in double, truncated.
std::uint32_t display_byte(float v);

// Where the camera looks: degrees, display pixels, and 1 (light probe) or 2 (latitude-longitude).
struct straight_camera {
  float yaw = 0.0f;
  float pitch = 0.0f;
  float focal_length = 400.0f;
  int mode = 1;
};

// The view of width x height as 0xRRGGBB values, row by row.
std::vector<std::uint32_t> straight_view(const straight_picture& picture,
                                         const straight_camera& camera, int width, int height);
