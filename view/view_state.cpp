/*
 * Holds the view state, whose start values reset_view repeats; change both together.
 */
#include "view/view_state.h"

#include "view/camera.h"

float yaw = 0.0f;
float pitch = 0.0f;
float focal_length = 400.0f;
std::int32_t render_mode = 1;
std::int32_t tone_request = 0;
// Starts at 1 so the first pass draws.
std::int32_t redraw_needed = 1;

void reset_view() {
  yaw = 0.0f;
  pitch = 0.0f;
  focal_length = 400.0f;
  render_mode = 1;
  tone_request = 0;
  camera_ray = ray{};
}
