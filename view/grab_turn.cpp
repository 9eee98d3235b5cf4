// The camera's turn worked backwards, in double precision with the camera's own conventions: the
// matrix Ry(yaw) * Rx(pitch) of update_orientation, degrees turned into radians with the camera's
// single-precision pi, the ray (x - width / 2, y - height / 2, focal_length).
//
// With c the camera's ray and e the world direction, Ry(a) * Rx(b) * c = e splits in two: the
// turn about x moves c's y and z only, and the turn about y leaves y alone, so b alone must give
// cos(b) c.y + sin(b) c.z = e.y, and a then turns Rx(b) * c onto e about the vertical axis.
#include "view/grab_turn.h"

#include <algorithm>
#include <cmath>

namespace {

// The camera turns degrees into radians with this pi.
constexpr double camera_pi = static_cast<double>(3.1415927f);

double radians(double degrees) {
  return degrees * camera_pi / 180.0;
}

double degrees(double radians) {
  return radians * 180.0 / camera_pi;
}

world_direction camera_ray(const view_frame& view, double x, double y) {
  const double rx = x - view.width * 0.5, ry = y - view.height * 0.5;
  const double rz = view.focal_length;
  const double length = std::sqrt(rx * rx + ry * ry + rz * rz);
  return {rx / length, ry / length, rz / length};
}

// The angle of the same turn as angle that lies nearest to near.
double nearest_turn(double angle, double near) {
  constexpr double full = 2 * camera_pi;
  return angle + full * std::round((near - angle) / full);
}

}  // namespace

world_direction direction_through(const view_frame& view, double x, double y, float yaw,
                                  float pitch) {
  const world_direction c = camera_ray(view, x, y);
  const double a = radians(yaw), b = radians(pitch);
  // Rx(b): the rows (1, 0, 0), (0, cos b, sin b), (0, -sin b, cos b).
  const double vy = std::cos(b) * c.y + std::sin(b) * c.z;
  const double vz = -std::sin(b) * c.y + std::cos(b) * c.z;
  // Ry(a): the rows (cos a, 0, -sin a), (0, 1, 0), (sin a, 0, cos a).
  return {std::cos(a) * c.x - std::sin(a) * vz, vy, std::sin(a) * c.x + std::cos(a) * vz};
}

bool turn_to(const world_direction& direction, const view_frame& view, double x, double y,
             float* yaw, float* pitch) {
  const world_direction c = camera_ray(view, x, y);
  // The pitch: with c.y = r sin(phi) and c.z = r cos(phi), sin(b + phi) = e.y / r, which b and
  // pi - b - 2 phi both solve; the nearer to the pitch now keeps the drag continuous.
  const double r = std::hypot(c.y, c.z);
  const double phi = std::atan2(c.y, c.z);
  const double s = std::asin(std::clamp(direction.y / r, -1.0, 1.0));
  const double now_pitch = radians(*pitch);
  const double b1 = nearest_turn(s - phi, now_pitch);
  const double b2 = nearest_turn(camera_pi - s - phi, now_pitch);
  const double b = std::abs(b1 - now_pitch) <= std::abs(b2 - now_pitch) ? b1 : b2;

  // The yaw: the angle in the x-z plane from the pitched ray to the direction.
  const double vx = c.x;
  const double vz = -std::sin(b) * c.y + std::cos(b) * c.z;
  if (std::hypot(vx, vz) < 1e-12 || std::hypot(direction.x, direction.z) < 1e-12) return false;
  const double a = std::atan2(direction.z, direction.x) - std::atan2(vz, vx);
  *yaw = static_cast<float>(degrees(nearest_turn(a, radians(*yaw))));
  *pitch = static_cast<float>(degrees(b));
  return true;
}
