#include "math/direction_point.h"

#include <cmath>

namespace {

constexpr double pi = 3.14159265358979323846;

}  // namespace

point2 latlong_point(const direction3& d, double width, double height) {
  // u = phi / -2pi + 0.5 with phi measured from +x toward +z; the polar angle from +y, pi at the
  // top row.
  const double phi = std::atan2(d.z, d.x);
  // The square root of the sum rather than hypot: the direction is of unit length, so nothing
  // overflows, and hypot's care costs as much as the arc tangent.
  const double polar = std::atan2(std::sqrt(d.x * d.x + d.z * d.z), d.y);
  return {(phi / (-2.0 * pi) + 0.5) * width, (1.0 - polar / pi) * height};
}

point2 probe_point(const direction3& d, double width, double height) {
  const double across = std::sqrt(d.y * d.y + d.z * d.z);
  if (across == 0.0) return d.x >= 0.0 ? point2{width / 2, height / 2} : point2{0.0, height / 2};
  // The offset from the centre is angle / 2pi of the sides, along (-z, +y).
  const double r = std::atan2(across, d.x) / (2.0 * pi * across);
  return {(0.5 - d.z * r) * width, (0.5 + d.y * r) * height};
}
