// The camera turned onto a picture pixel: the pixel's centre becomes a direction by the inverse
// of the mode's layout, and grab_turn's inverse of the camera finds the yaw and pitch that send
// that direction through the view's centre pixel.
#include "view/sun_turn.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "math/pixel_direction.h"
#include "view/stretch_fill.h"

namespace {

// The camera turns degrees into radians with this pi (as grab_turn does).
constexpr double camera_pi = static_cast<double>(3.1415927f);

// The ray of view pixel (x, y), unnormalised: (x - width / 2, y - height / 2, focal_length).
struct camera_offset {
  double y, z;
};

camera_offset offset_of(const view_frame& view, double x, double y) {
  const double rx = x - view.width * 0.5, ry = y - view.height * 0.5;
  const double rz = view.focal_length;
  const double length = std::sqrt(rx * rx + ry * ry + rz * rz);
  return {ry / length, rz / length};
}

}  // namespace

world_direction pixel_centre_direction(std::int32_t mode, std::int32_t x, std::int32_t y,
                                       std::int32_t width, std::int32_t height) {
  const direction3 d =
      mode == 1 ? probe_direction(x, y, width, height) : latlong_direction(x, y, width, height);
  return {d.x, d.y, d.z};
}

bool turn_to_picture_pixel(std::int32_t mode, std::int32_t x, std::int32_t y, std::int32_t width,
                           std::int32_t height, const view_frame& view, float* yaw, float* pitch) {
  if ((mode != 1 && mode != 2) || width < 1 || height < 1) return false;
  const world_direction direction = pixel_centre_direction(mode, x, y, width, height);
  const double centre_x = view.width / 2, centre_y = view.height / 2;
  if (turn_to(direction, view, centre_x, centre_y, yaw, pitch)) return true;
  // Straight up or down: every yaw shows it, so the yaw stays; the pitch tilts the centre ray
  // (y, z) = r (sin phi, cos phi) until its height is the direction's, sin(b + phi) = e.y / r.
  const camera_offset c = offset_of(view, centre_x, centre_y);
  const double r = std::hypot(c.y, c.z);
  const double b = std::asin(std::clamp(direction.y / r, -1.0, 1.0)) - std::atan2(c.y, c.z);
  *pitch = static_cast<float>(b * 180.0 / camera_pi);
  return true;
}

view_span stretched_span(std::int32_t index, std::int32_t picture_size, std::int32_t view_size) {
  if (picture_size < 1 || view_size < 1) return {};
  const std::vector<std::int32_t> sources = stretch_columns(picture_size, view_size);
  // The sources never decrease: the span is where they equal index, else the last one below.
  const auto first = std::lower_bound(sources.begin(), sources.end(), index);
  const auto end = std::upper_bound(first, sources.end(), index);
  if (first != end)
    return {static_cast<std::int32_t>(first - sources.begin()),
            static_cast<std::int32_t>(end - sources.begin())};
  const auto below = static_cast<std::int32_t>(first - sources.begin()) - 1;
  const std::int32_t at = std::max(below, 0);
  return {at, at + 1};
}
