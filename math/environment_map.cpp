// The two environment layouts: each turns a view direction into picture coordinates and samples
// the picture there. The coordinates go to sample() unfolded; its wrap-around does the rest.
#include "math/environment_map.h"

#include <cmath>

#include "image/rounded_sqrt.h"
#include "math/safe_acos.h"

namespace {

// Component i of orientation * direction, summed left to right in single precision.
float row_times(const matrix3& orientation, int i, const vector3& d) {
  const float* row = orientation.m[i];
  return row[0] * d.x + row[1] * d.y + row[2] * d.z;
}

}  // namespace

picture_point spheremap_point(const matrix3& orientation, const vector3& d, float width,
                              float height) {
  // Longitude: the centre axis e0 is the middle column, e2 a quarter of the width from the left.
  const float e0 = row_times(orientation, 0, d);
  const float e2 = row_times(orientation, 2, d);
  const float phi =
      static_cast<float>(std::atan2(static_cast<double>(e2), static_cast<double>(e0)));
  const float u = phi / -6.2831855f + 0.5f;

  // Latitude from the angle to e1; the direction need not be of unit length.
  const float length = rounded_sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  const float e1 = row_times(orientation, 1, d);
  const float theta = safe_acos(e1 / length);
  // v runs from -1 (straight up, read as row 0) to 0.
  const float v = theta / -3.1415927f;
  return {u * width, v * height};
}

picture_point lightmap_point(const matrix3& orientation, const vector3& d, float width,
                             float height) {
  // Distance from the disc's centre in proportion to the angle away from e0.
  const float k = row_times(orientation, 0, d);
  const float q = 1.0f - k * k;
  float r = 0.0f;
  if (q > 0.0f) {
    // r = angle / sin(angle) / 2pi, so that e1 and e2 (of length sin(angle)) scale to the angle.
    r = (safe_acos(k) / rounded_sqrt(q)) / 6.2831855f;
  }

  const float e2 = row_times(orientation, 2, d);
  const float e1 = row_times(orientation, 1, d);
  return {(0.5f - e2 * r) * width, (e1 * r + 0.5f) * height};
}

color& background_spheremap::color_at(const ray& view) {
  const picture_point at =
      spheremap_point(orientation, view.direction, static_cast<float>(picture->width),
                      static_cast<float>(picture->height));
  lookup = *picture->sample(at.x, at.y);
  return lookup;
}

color& background_lightmap::color_at(const ray& view) {
  const picture_point at =
      lightmap_point(orientation, view.direction, static_cast<float>(picture->width),
                     static_cast<float>(picture->height));
  lookup = *picture->sample(at.x, at.y);
  return lookup;
}
