// Picture points to directions, the inverse of spheremap_point and lightmap_point.
#include "math/pixel_direction.h"

#include <cmath>

namespace {

constexpr double pi = 3.14159265358979323846;

}  // namespace

direction3 latlong_direction(double x, double y, double width, double height) {
  // Longitude: u = phi / -2pi + 0.5, so phi = (0.5 - u) * 2pi, measured from +x toward +z.
  const double phi = (0.5 - x / width) * 2.0 * pi;
  // Latitude: row y reads theta = pi * (1 - y / height) from +y (row 0 is theta = pi, up).
  const double theta = pi * (1.0 - y / height);
  const double across = std::sin(theta);
  return {across * std::cos(phi), std::cos(theta), across * std::sin(phi)};
}

direction3 probe_direction(double x, double y, double width, double height) {
  // Offsets from the centre as fractions of the sides: -z moves right, +y moves down.
  const double right = x / width - 0.5;
  const double down = y / height - 0.5;
  const double rho = std::hypot(right, down);
  if (rho == 0.0) return {1.0, 0.0, 0.0};
  // The distance is angle / 2pi; e1 and e2 share sin(angle) in the offset's proportions.
  const double angle = 2.0 * pi * rho;
  const double across = std::sin(angle) / rho;
  return {std::cos(angle), down * across, -right * across};
}
