// Directions to points of both layouts in double precision: the viewer's own layout cases worked
// by hand, the straight-behind direction of the probe on its rim, and every point of a grid back
// from its direction.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "math/direction_point.h"
#include "math/pixel_direction.h"

namespace {

constexpr double w = 512.0, h = 256.0;

struct direction_case {
  const char* name;
  bool latlong;
  direction3 d;
  double x, y;
};

void PrintTo(const direction_case& c, std::ostream* os) {
  *os << (c.latlong ? "latlong " : "probe ") << c.name;
}

class direction_point : public ::testing::TestWithParam<direction_case> {};

TEST_P(direction_point, is_the_point_worked_out_by_hand) {
  const direction_case& c = GetParam();
  const point2 p = c.latlong ? latlong_point(c.d, w, h) : probe_point(c.d, w, h);
  // Just off straight behind lies a few units in the last place of the sides inside the rim.
  EXPECT_NEAR(p.x, c.x, 1e-6);
  EXPECT_NEAR(p.y, c.y, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    table, direction_point,
    ::testing::Values(direction_case{"ahead", true, {1, 0, 0}, 256, 128},
                      direction_case{"left", true, {0, 0, 1}, 128, 128},
                      direction_case{"right", true, {0, 0, -1}, 384, 128},
                      direction_case{"behind", true, {-1, 0, 0}, 0, 128},
                      direction_case{"up", true, {0, -1, 0}, 256, 0},
                      direction_case{"down", true, {0, 1, 0}, 256, 256},
                      direction_case{"longer", true, {0, 0, 2}, 128, 128},
                      direction_case{"ahead", false, {1, 0, 0}, 256, 128},
                      direction_case{"behind", false, {-1, 0, 0}, 0, 128},
                      direction_case{"left", false, {0, 0, 1}, 128, 128},
                      direction_case{"down", false, {0, 1, 0}, 256, 192},
                      direction_case{"just off behind", false, {-1, 1e-9, 0}, 256, 256}),
    [](const auto& param_info) {
      return std::string(param_info.param.latlong ? "latlong_" : "probe_") +
             (std::string(param_info.param.name) == "just off behind" ? "just_off_behind"
                                                                      : param_info.param.name);
    });

// A grid of points to directions and back, in double throughout.
TEST(direction_point_round_trip, lands_on_its_own_point) {
  for (double y = 0.5; y < h; y += 7.25) {
    for (double x = 0.5; x < w; x += 9.75) {
      const point2 l = latlong_point(latlong_direction(x, y, w, h), w, h);
      EXPECT_NEAR(l.x, x, 1e-9);
      EXPECT_NEAR(l.y, y, 1e-9);
      if (std::hypot(x / w - 0.5, y / h - 0.5) >= 0.5) continue;
      const point2 p = probe_point(probe_direction(x, y, w, h), w, h);
      EXPECT_NEAR(p.x, x, 1e-9);
      EXPECT_NEAR(p.y, y, 1e-9);
    }
  }
}

}  // namespace
