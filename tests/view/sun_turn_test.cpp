// The camera turned onto a picture pixel: the direction through the view's centre against the
// pixel centre's direction worked out here from the two layouts' definitions, and the viewer's
// own single-precision lookup of that centre ray landing on the pixel; and the view positions
// that show a picture pixel in the stretched mode against a straight loop.
#include "view/sun_turn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "math/environment_map.h"
#include "math/matrix3.h"
#include "math/vector3.h"
#include "view/view_fill.h"

namespace {

constexpr double pi = 3.14159265358979323846;

struct unit {
  double x, y, z;
};

// Latitude-longitude: column x is the longitude (0.5 - x / W) turns from +e0 toward +e2; row y
// lies y / H of a half turn down from straight up (-e1).
unit latlong_centre(double x, double y, double w, double h) {
  const double longitude = (0.5 - x / w) * 2 * pi;
  const double from_up = pi * y / h;
  return {std::sin(from_up) * std::cos(longitude), -std::cos(from_up),
          std::sin(from_up) * std::sin(longitude)};
}

// Light probe: the offset from the picture's centre, in fractions of its sides, is the angle
// from +e0 over 2 pi; +e2 lies to the left, +e1 down.
unit probe_centre(double x, double y, double w, double h) {
  const double right = x / w - 0.5, down = y / h - 0.5;
  const double rho = std::sqrt(right * right + down * down);
  if (rho == 0) return {1, 0, 0};
  const double angle = 2 * pi * rho;
  return {std::cos(angle), std::sin(angle) * down / rho, -std::sin(angle) * right / rho};
}

unit centre_of(int mode, double x, double y, double w, double h) {
  return mode == 1 ? probe_centre(x, y, w, h) : latlong_centre(x, y, w, h);
}

double angle_between(const unit& a, const unit& b) {
  const double cx = a.y * b.z - a.z * b.y, cy = a.z * b.x - a.x * b.z, cz = a.x * b.y - a.y * b.x;
  return std::atan2(std::sqrt(cx * cx + cy * cy + cz * cz), a.x * b.x + a.y * b.y + a.z * b.z);
}

struct sun_case {
  const char* name;
  int mode;
  int width, height;  // of the picture
  int x, y;           // the pixel
  int view_width, view_height;
  float yaw, pitch;  // before
  // How near the centre can come: exactly but for the rounding of yaw and pitch, except for a
  // pole seen from the centre pixel of an odd view, whose ray lies half a pixel to the side of
  // the vertical plane that yaw and pitch turn it in (atan(0.5 / 400) = 1.25e-3 radians).
  double reach = 1e-6;
};

void PrintTo(const sun_case& c, std::ostream* out) {
  *out << c.name;
}

class sun_turn : public ::testing::TestWithParam<sun_case> {};

TEST_P(sun_turn, puts_the_pixel_centre_at_the_view_centre) {
  const sun_case& c = GetParam();
  const view_frame view{c.view_width, c.view_height, 400.0f};
  float yaw = c.yaw, pitch = c.pitch;
  ASSERT_TRUE(turn_to_picture_pixel(c.mode, c.x, c.y, c.width, c.height, view, &yaw, &pitch));
  const unit wanted = centre_of(c.mode, c.x, c.y, c.width, c.height);

  // In double: the centre pixel's ray turned by the camera. The tolerance is the rounding of
  // yaw and pitch to float (below 1e-4 degrees at a few hundred degrees), or what the case can
  // reach at all.
  const double cx = c.view_width / 2, cy = c.view_height / 2;
  const world_direction d = direction_through(view, cx, cy, yaw, pitch);
  EXPECT_LT(angle_between({d.x, d.y, d.z}, wanted), c.reach)
      << "yaw " << yaw << ", pitch " << pitch;

  // The viewer's own lookup: the matrix, the ray and the layout in single precision, as the
  // render step has them. Its arc cosine of a rounded cosine is good to about 1e-3 radians next
  // to the map's axis; the point it gives is turned back into a direction and compared.
  matrix3 m;
  rotation(m, yaw, 0.0f, 0.0f);
  matrix3 tilt;
  rotation(tilt, 0.0f, pitch, 0.0f);
  multiply(m, tilt);
  vector3 ray{centre_offset(c.view_width / 2, c.view_width),
              centre_offset(c.view_height / 2, c.view_height), view.focal_length};
  normalize(ray);
  const float w = static_cast<float>(c.width), h = static_cast<float>(c.height);
  const picture_point at =
      c.mode == 1 ? lightmap_point(m, ray, w, h) : spheremap_point(m, ray, w, h);
  // The lat-long lookup's rows run from -H up to 0: row H - theta H / pi is y + H.
  const double shown_y = c.mode == 2 ? at.y + c.height : at.y;
  EXPECT_LT(angle_between(centre_of(c.mode, at.x, shown_y, c.width, c.height), wanted),
            c.reach + 2e-3)
      << "the view's centre samples (" << at.x << ", " << at.y << ")";
}

// Both layouts: the middle, near it, the edges, the seam, the poles and the rim; views of even
// and odd sizes; cameras turned far from the answer, which comes out nearest to them.
INSTANTIATE_TEST_SUITE_P(
    pixels, sun_turn,
    ::testing::Values(
        sun_case{"latlong_middle", 2, 512, 256, 256, 128, 160, 120, 0.0f, 0.0f},
        sun_case{"latlong_near_middle", 2, 512, 256, 259, 125, 160, 120, 0.0f, 0.0f},
        sun_case{"latlong_left_edge", 2, 512, 256, 0, 128, 160, 120, 0.0f, 0.0f},
        sun_case{"latlong_right_edge", 2, 512, 256, 511, 97, 160, 120, 0.0f, 0.0f},
        sun_case{"latlong_top_row", 2, 512, 256, 300, 0, 160, 120, 0.0f, 0.0f},
        sun_case{"latlong_below_the_top", 2, 512, 256, 40, 1, 160, 120, 0.0f, 0.0f},
        sun_case{"latlong_bottom_row", 2, 512, 256, 77, 255, 160, 120, 0.0f, 0.0f},
        sun_case{"latlong_odd_view", 2, 512, 256, 390, 60, 161, 121, 0.0f, 0.0f},
        sun_case{"latlong_top_row_odd_view", 2, 512, 256, 10, 0, 161, 121, 0.0f, 0.0f, 1.26e-3},
        sun_case{"latlong_turned_camera", 2, 64, 32, 50, 20, 160, 120, 725.0f, -95.0f},
        sun_case{"probe_centre", 1, 256, 256, 128, 128, 160, 120, 0.0f, 0.0f},
        sun_case{"probe_near_centre", 1, 256, 256, 130, 127, 160, 120, 0.0f, 0.0f},
        sun_case{"probe_halfway_left", 1, 256, 256, 64, 128, 160, 120, 0.0f, 0.0f},
        sun_case{"probe_near_left_rim", 1, 256, 256, 3, 128, 160, 120, 0.0f, 0.0f},
        sun_case{"probe_near_bottom_rim", 1, 256, 256, 128, 253, 160, 120, 0.0f, 0.0f},
        sun_case{"probe_diagonal", 1, 256, 256, 40, 50, 160, 120, 0.0f, 0.0f},
        sun_case{"probe_wide_picture", 1, 300, 200, 200, 50, 161, 121, 0.0f, 0.0f},
        sun_case{"probe_turned_camera", 1, 256, 256, 200, 30, 160, 120, -400.0f, 50.0f}),
    [](const ::testing::TestParamInfo<sun_case>& row) { return std::string(row.param.name); });

TEST(sun_turn_modes, the_stretched_mode_and_an_empty_picture_turn_nothing) {
  const view_frame view{160, 120, 400.0f};
  float yaw = 12.0f, pitch = -3.0f;
  EXPECT_FALSE(turn_to_picture_pixel(0, 1, 1, 64, 32, view, &yaw, &pitch));
  EXPECT_FALSE(turn_to_picture_pixel(2, 0, 0, 0, 0, view, &yaw, &pitch));
  EXPECT_EQ(yaw, 12.0f);
  EXPECT_EQ(pitch, -3.0f);
}

// The turn that comes out is the one nearest to the camera's: a camera a few turns round keeps
// its turns.
TEST(sun_turn_modes, keeps_the_camera_near_its_turn) {
  const view_frame view{160, 120, 400.0f};
  float yaw = 3 * 360.0f, pitch = 0.0f;
  ASSERT_TRUE(turn_to_picture_pixel(2, 256, 128, 512, 256, view, &yaw, &pitch));
  // The middle column is +e0, a quarter turn right of the start's +e2.
  EXPECT_NEAR(yaw, 3 * 360.0f - 90.0f, 1e-3);
  EXPECT_NEAR(pitch, 0.0f, 1e-4);
}

// The view positions that show picture index i, by the straight repeated addition.
std::vector<int> positions_showing(int i, int picture_size, int view_size) {
  const float step = static_cast<float>(picture_size) / static_cast<float>(view_size);
  std::vector<int> shown;
  float at = 0.0f;
  for (int v = 0; v < view_size; ++v) {
    const int source = std::min(static_cast<int>(at), picture_size - 1);
    if (source == i) shown.push_back(v);
    at = at + step;
  }
  return shown;
}

TEST(stretched_span, is_every_view_position_that_shows_the_pixel) {
  // Enlarged by a factor that is not exact in binary, shrunk, and the same size.
  for (const auto& [picture_size, view_size] :
       std::vector<std::pair<int, int>>{{7, 30}, {3, 10}, {30, 7}, {5, 5}, {1, 9}}) {
    for (int i = 0; i < picture_size; ++i) {
      const std::vector<int> shown = positions_showing(i, picture_size, view_size);
      const view_span span = stretched_span(i, picture_size, view_size);
      if (shown.empty()) {
        // Passed over: the one position of the nearest lower index that shows.
        int lower = i - 1;
        while (positions_showing(lower, picture_size, view_size).empty()) --lower;
        const int at = positions_showing(lower, picture_size, view_size).back();
        EXPECT_EQ(span.first, at) << i << " of " << picture_size << " on " << view_size;
        EXPECT_EQ(span.end, at + 1) << i << " of " << picture_size << " on " << view_size;
      } else {
        EXPECT_EQ(span.first, shown.front()) << i << " of " << picture_size << " on " << view_size;
        EXPECT_EQ(span.end, shown.back() + 1) << i << " of " << picture_size << " on " << view_size;
      }
    }
  }
}

}  // namespace
