// Picture points to directions for both layouts, against directions worked out by hand, and
// each checked to land back on its point through the viewer's own forward mapping.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "math/environment_map.h"
#include "math/matrix3.h"
#include "math/pixel_direction.h"

namespace {

constexpr double w = 512.0, h = 256.0;
const double r = std::sqrt(0.5);

struct point_case {
  const char* name;
  bool latlong;
  double x, y;
  direction3 expected;
};

void PrintTo(const point_case& c, std::ostream* os) {
  *os << (c.latlong ? "latlong " : "probe ") << c.name;
}

class pixel_direction : public ::testing::TestWithParam<point_case> {};

TEST_P(pixel_direction, is_the_direction_worked_out_by_hand) {
  const point_case& c = GetParam();
  const direction3 d = c.latlong ? latlong_direction(c.x, c.y, w, h) : probe_direction(c.x, c.y, w, h);
  // Sines and cosines in double: a few units in the last place of 1.
  EXPECT_NEAR(d.x, c.expected.x, 1e-15);
  EXPECT_NEAR(d.y, c.expected.y, 1e-15);
  EXPECT_NEAR(d.z, c.expected.z, 1e-15);
}

// Lat-long: the middle column looks along +x, a quarter from the left along +z, row 0 up (-y),
// the middle row at the horizon. Probe: the centre along +x, a quarter of the size away at 90
// degrees (right is -z, down is +y), at the rim straight behind.
INSTANTIATE_TEST_SUITE_P(
    table, pixel_direction,
    ::testing::Values(
        point_case{"middle", true, 256, 128, {1, 0, 0}},
        point_case{"quarter", true, 128, 128, {0, 0, 1}},
        point_case{"three quarters", true, 384, 128, {0, 0, -1}},
        point_case{"left edge", true, 0, 128, {-1, 0, 0}},
        point_case{"top row", true, 256, 0, {0, -1, 0}},
        point_case{"a quarter down", true, 256, 64, {r, -r, 0}},
        point_case{"three quarters down", true, 128, 192, {0, r, r}},
        point_case{"above the top row", true, 256, -64, {-r, -r, 0}},
        point_case{"centre", false, 256, 128, {1, 0, 0}},
        point_case{"right at 90", false, 384, 128, {0, 0, -1}},
        point_case{"left at 90", false, 128, 128, {0, 0, 1}},
        point_case{"down at 90", false, 256, 192, {0, 1, 0}},
        point_case{"up at 45", false, 256, 96, {r, -r, 0}},
        point_case{"rim", false, 512, 128, {-1, 0, 0}},
        point_case{"beyond the rim", false, 256, 288, {-r, -r, 0}}),
    [](const auto& param_info) {
      std::string name = std::string(param_info.param.latlong ? "latlong_" : "probe_") + param_info.param.name;
      for (char& c : name)
        if (c == ' ') c = '_';
      return name;
    });

// Every point of a grid, turned into its direction and back through the viewer's mapping,
// comes back to itself within the float rounding of the forward mapping: the width times a few
// units in the last place, and for the lat-long's rows the rounding of the cosine (one unit of
// 1.0) turned into an angle by the arc cosine, which grows as 1 / sin near the poles.
TEST(pixel_direction_round_trip, lands_on_its_own_point) {
  const matrix3 identity;
  for (double y = 0.5; y < h; y += 7.25) {
    for (double x = 0.5; x < w; x += 9.75) {
      const direction3 l = latlong_direction(x, y, w, h);
      const picture_point pl = spheremap_point(
          identity, {static_cast<float>(l.x), static_cast<float>(l.y), static_cast<float>(l.z)},
          static_cast<float>(w), static_cast<float>(h));
      EXPECT_NEAR(pl.x, x, 2e-4) << x << ", " << y;
      // sample() reads y modulo the height; the viewer's y runs from -h to 0.
      const double theta = 3.14159265358979 * (1.0 - y / h);
      const double row_slack = 2e-4 + h / 3.14159265358979 * 1.2e-7 / std::sin(theta);
      EXPECT_NEAR(pl.y + h, y, row_slack) << x << ", " << y;

      const double dx = x / w - 0.5, dy = y / h - 0.5;
      if (std::hypot(dx, dy) >= 0.49) continue;  // near and beyond the rim the disc folds back
      const direction3 p = probe_direction(x, y, w, h);
      const picture_point pp = lightmap_point(
          identity, {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)},
          static_cast<float>(w), static_cast<float>(h));
      EXPECT_NEAR(pp.x, x, 2e-3) << x << ", " << y;
      EXPECT_NEAR(pp.y, y, 2e-3) << x << ", " << y;
    }
  }
}

}  // namespace
