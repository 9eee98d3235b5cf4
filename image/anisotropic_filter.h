// Area-averaged lookup over an elliptical footprint from the mip-map chain, shared by bmp_8 and
// bmp_float.
//
// Up to 30 samples along the footprint's major axis, weighted by a tent, each blended between the
// two levels around the level of detail. Whatever the footprint holds (zero, infinite or NaN
// axes or centre), no value reaches an integer conversion outside its range: a level of detail
// that is not a number reads the last level, like one too large, and a ratio that is not a number
// gives the fewest samples.
#pragma once

#include <cmath>
#include <cstdint>

#include "image/bitmap.h"
#include "image/color.h"
#include "image/footprint.h"
#include "image/rounded_sqrt.h"

namespace filter_detail {

inline float length(const footprint_axis& axis) {
  return rounded_sqrt(axis.x * axis.x + axis.y * axis.y);
}

inline void add_weighted(color& sum, float weight, const color& c) {
  sum.red = sum.red + weight * c.red;
  sum.green = sum.green + weight * c.green;
  sum.blue = sum.blue + weight * c.blue;
}

}  // namespace filter_detail

template <class image>
color anisotropic_filter(image& self, const footprint& area) {
  using filter_detail::add_weighted;
  // Without a chain there are no levels to blend: the plain lookup at the centre.
  if (self.mipmaps == nullptr) return self.bitmap::filter(area);

  const float width = static_cast<float>(self.width);
  const float height = static_cast<float>(self.height);

  // The major axis and the minor extent, scaled by the squared sine of the angle between the axes.
  const footprint_axis& a = area.axis_a;
  const footprint_axis& b = area.axis_b;
  const float la = filter_detail::length(a);
  const float lb = filter_detail::length(b);
  const bool a_is_major = la >= lb;
  const footprint_axis& major = a_is_major ? a : b;
  const float major_length = a_is_major ? la : lb;
  const float minor_length = a_is_major ? lb : la;
  const float cosine = ((a.x * b.x + a.y * b.y) / la) / lb;
  float sine_squared = 1.0f - cosine * cosine;
  if (!(sine_squared >= 0.00001f)) sine_squared = 0.00001f;
  float minor = minor_length * sine_squared;

  // A degenerate footprint has no area to average.
  if (minor == 0.0f) return *self.sample(area.u * width, area.v * height);

  // At most 30 samples: a longer footprint is treated as a wider one.
  float ratio = major_length / minor;
  if (ratio > 30.0f) {
    minor = major_length / 30.0f;
    ratio = 30.0f;
  }

  // Level of detail: the minor extent in pixels of the picture itself.
  const float scaled = minor * static_cast<float>(self.min_size);
  const float lod = static_cast<float>(std::log2(static_cast<double>(scaled))) - 0.1f;
  const float k = std::floor(lod);
  const float t = lod - k;
  // Compared as a float before any conversion: k may be huge, infinite or not a number.
  const std::int32_t last = self.mipmap_count - 1;
  if (!(k < static_cast<float>(last))) return *self.mipmaps[last]->pixel(0, 0);

  // 5 to 30 positions; ratio is at most 30 here, or not a number.
  const std::int32_t n = ratio >= 5.0f ? static_cast<std::int32_t>(ratio) : 5;
  const float n_minus_1 = static_cast<float>(n - 1);

  // Tent-weighted positions along the whole major axis, half of it on each side of the centre.
  color sum;
  float weights = 0.0f;
  if (k < 0.0f) {
    for (std::int32_t i = 0; i < n; ++i) {
      const float d = static_cast<float>(i) / n_minus_1 - 0.5f;
      const float w = 1.0f - std::fabs(d);
      const float pu = area.u + d * major.x;
      const float pv = area.v + d * major.y;
      add_weighted(sum, w, *self.sample(pu * width, pv * height));
      weights = weights + w;
    }
  } else {
    // 0 <= k < last, so both levels exist.
    const std::int32_t level = static_cast<std::int32_t>(k);
    image& fine = *self.mipmaps[level];
    image& coarse = *self.mipmaps[level + 1];
    const float fine_w = static_cast<float>(fine.width), fine_h = static_cast<float>(fine.height);
    const float coarse_w = static_cast<float>(coarse.width);
    const float coarse_h = static_cast<float>(coarse.height);
    for (std::int32_t i = 0; i < n; ++i) {
      const float d = static_cast<float>(i) / n_minus_1 - 0.5f;
      const float w = 1.0f - std::fabs(d);
      const float pu = area.u + d * major.x;
      const float pv = area.v + d * major.y;
      add_weighted(sum, (1.0f - t) * w, *fine.sample(pu * fine_w, pv * fine_h));
      add_weighted(sum, t * w, *coarse.sample(pu * coarse_w, pv * coarse_h));
      weights = weights + w;
    }
  }
  return color{sum.red / weights, sum.green / weights, sum.blue / weights};
}
