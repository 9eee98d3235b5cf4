#include "math/cube_direction.h"

#include <cmath>

const char* cube_face_name(cube_face face) {
  static constexpr const char* names[6] = {"px", "nx", "py", "ny", "pz", "nz"};
  return names[static_cast<int>(face)];
}

cross_cell cross_cell_of(cube_face face) {
  switch (face) {
    case cube_face::px:
      return {2, 1};
    case cube_face::nx:
      return {0, 1};
    case cube_face::py:
      return {1, 0};
    case cube_face::ny:
      return {1, 2};
    case cube_face::pz:
      return {1, 1};
    case cube_face::nz:
      break;
  }
  return {3, 1};
}

direction3 cube_direction(cube_face face, double s, double t) {
  // a runs from -1 at the left edge to +1 at the right, b from -1 at the top to +1 at the bottom.
  const double a = 2.0 * s - 1.0, b = 2.0 * t - 1.0;
  double X = 0.0, Y = 0.0, Z = 0.0;  // the cube's frame: right, up, front
  switch (face) {
    case cube_face::px:
      X = 1.0, Y = -b, Z = -a;
      break;
    case cube_face::nx:
      X = -1.0, Y = -b, Z = a;
      break;
    case cube_face::py:
      X = a, Y = 1.0, Z = b;
      break;
    case cube_face::ny:
      X = a, Y = -1.0, Z = -b;
      break;
    case cube_face::pz:
      X = a, Y = -b, Z = 1.0;
      break;
    case cube_face::nz:
      X = -a, Y = -b, Z = -1.0;
      break;
  }
  const double length = std::sqrt(X * X + Y * Y + Z * Z);
  // The environment's frame has y pointing down.
  return {X / length, -Y / length, Z / length};
}
