// Directions to picture coordinates, for both environment layouts.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "image/bmp_float.h"
#include "image/zero_filled_store.h"
#include "math/environment_map.h"
#include "math/matrix3.h"

namespace {

constexpr int width = 512;
constexpr int height = 256;

// Records where it was sampled and answers with those coordinates.
class recording_picture final : public bitmap {
 public:
  color lookup;
  float last_x = 0.0f, last_y = 0.0f;

  recording_picture() {
    width = ::width;
    height = ::height;
  }
  color* pixel(int, int) override { return &lookup; }
  color* sample(float x, float y) override {
    last_x = x;
    last_y = y;
    lookup = color{x, y, 1.0f};
    return &lookup;
  }
  void* data() override { return nullptr; }
};

// A 512 x 256 picture whose red is the column and green the row.
void fill_coordinates(bmp_float& picture) {
  picture.width = width;
  picture.height = height;
  picture.pixels = static_cast<color*>(allocate_pixel_store(sizeof(color) * width * height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      picture.pixels[y * width + x] = color{static_cast<float>(x), static_cast<float>(y), 0.0f};
    }
  }
}

matrix3 quarter_turn_about_y() {
  matrix3 m;
  rotation(m, 90.0f, 0.0f, 0.0f);
  return m;
}

matrix3 transposed(const matrix3& m) {
  matrix3 t;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) t.m[i][j] = m.m[j][i];
  }
  return t;
}

enum class layout { spheremap, lightmap };

struct map_case {
  const char* name;
  layout map;
  matrix3 orientation;
  vector3 direction;
  float x, y;       // handed to sample
  int column, row;  // the pixel that this reads
};

void PrintTo(const map_case& c, std::ostream* os) {
  *os << (c.map == layout::spheremap ? "spheremap " : "lightmap ") << c.name;
}

const matrix3 identity;

const map_case map_cases[] = {
    {"+x is the middle", layout::spheremap, identity, {1, 0, 0}, 256, -128, 256, 128},
    {"+z a quarter from the left", layout::spheremap, identity, {0, 0, 1}, 128, -128, 128, 128},
    {"-z three quarters", layout::spheremap, identity, {0, 0, -1}, 384, -128, 384, 128},
    {"-x the seam", layout::spheremap, identity, {-1, 0, 0}, 0, -128, 0, 128},
    {"up is the top row", layout::spheremap, identity, {0, -1, 0}, 256, -256, 256, 0},
    // y = -0.0, which is not negative for the wrap: row 0, not the bottom row.
    {"down is row 0 too", layout::spheremap, identity, {0, 1, 0}, 256, -0.0f, 256, 0},
    {"length does not matter", layout::spheremap, identity, {0, 0, 2}, 128, -128, 128, 128},
    {"turned a quarter",
     layout::spheremap,
     quarter_turn_about_y(),
     {-1, 0, 0},
     384,
     -128,
     384,
     128},
    {"turned the other way",
     layout::spheremap,
     transposed(quarter_turn_about_y()),
     {-1, 0, 0},
     128,
     -128,
     128,
     128},

    {"ahead is the centre", layout::lightmap, identity, {1, 0, 0}, 256, 128, 256, 128},
    {"behind is the centre too", layout::lightmap, identity, {-1, 0, 0}, 256, 128, 256, 128},
    {"+z a quarter left", layout::lightmap, identity, {0, 0, 1}, 128, 128, 128, 128},
    {"+y a quarter down", layout::lightmap, identity, {0, 1, 0}, 256, 192, 256, 192},
    {"turned a quarter", layout::lightmap, quarter_turn_about_y(), {-1, 0, 0}, 384, 128, 384, 128},
    {"turned the other way",
     layout::lightmap,
     transposed(quarter_turn_about_y()),
     {-1, 0, 0},
     128,
     128,
     128,
     128},
};

color look(layout map, bitmap& picture, const matrix3& orientation, const vector3& direction) {
  const ray view{{0, 0, 0}, direction};
  if (map == layout::spheremap) {
    background_spheremap sphere;
    sphere.picture = &picture;
    sphere.orientation = orientation;
    return sphere.color_at(view);
  }
  background_lightmap probe;
  probe.picture = &picture;
  probe.orientation = orientation;
  return probe.color_at(view);
}

class map_table : public testing::TestWithParam<map_case> {};

TEST_P(map_table, hands_sample_the_exact_coordinates) {
  const map_case& c = GetParam();
  recording_picture picture;
  look(c.map, picture, c.orientation, c.direction);
  EXPECT_EQ(picture.last_x, c.x);
  EXPECT_EQ(picture.last_y, c.y);
  EXPECT_EQ(std::signbit(picture.last_y), std::signbit(c.y));
}

TEST_P(map_table, reads_the_pixel_there) {
  const map_case& c = GetParam();
  bmp_float picture;
  fill_coordinates(picture);
  const color found = look(c.map, picture, c.orientation, c.direction);
  EXPECT_EQ(found.red, static_cast<float>(c.column));
  EXPECT_EQ(found.green, static_cast<float>(c.row));
}

INSTANTIATE_TEST_SUITE_P(environment_map, map_table, testing::ValuesIn(map_cases));

// Off the axes: the coordinates from the closed form, in double precision, of the direction and
// orientation exactly as handed to color_at.
struct off_axis_case {
  std::string name;
  layout map;
  matrix3 orientation;
  vector3 direction;
};

void PrintTo(const off_axis_case& c, std::ostream* os) {
  *os << (c.map == layout::spheremap ? "spheremap " : "lightmap ") << c.name << " ("
      << c.direction.x << ", " << c.direction.y << ", " << c.direction.z << ")";
}

struct point {
  double x, y;
};

// Component i of orientation * direction.
double turned(const matrix3& m, int i, const vector3& d) {
  return static_cast<double>(m.m[i][0]) * d.x + static_cast<double>(m.m[i][1]) * d.y +
         static_cast<double>(m.m[i][2]) * d.z;
}

constexpr double pi = 3.14159265358979323846;

// The light probe: the angle from e0 over the length of (e1, e2), which is its sine, per turn.
point light_probe_point(const matrix3& m, const vector3& d) {
  const double e0 = turned(m, 0, d), e1 = turned(m, 1, d), e2 = turned(m, 2, d);
  const double r = std::acos(e0) / std::sqrt(1.0 - e0 * e0) / (2.0 * pi);
  return {(0.5 - e2 * r) * width, (e1 * r + 0.5) * height};
}

// Latitude-longitude: the turn about e1 from e0 towards e2, and the angle from e1.
point spheremap_point(const matrix3& m, const vector3& d) {
  const double e0 = turned(m, 0, d), e1 = turned(m, 1, d), e2 = turned(m, 2, d);
  const double length = std::sqrt(static_cast<double>(d.x) * d.x + static_cast<double>(d.y) * d.y +
                                  static_cast<double>(d.z) * d.z);
  const double u = std::atan2(e2, e0) / (-2.0 * pi) + 0.5;
  const double v = std::acos(e1 / length) / -pi;
  return {u * width, v * height};
}

// Away from both poles of each map (where the arc cosine is steep), with e1 and e2 of different
// sizes and signs, ahead of and behind the centre axis.
const double off_axis_directions[][3] = {
    {0.5, 0.3, -0.7},  {-0.4, -0.6, 0.2}, {0.9, 0.1, 0.25},   {-0.8, 0.35, -0.45},
    {0.1, -0.2, 0.95}, {0.3, 0.8, 0.4},   {-0.2, -0.3, -0.9}, {0.7, -0.5, 0.1},
};

std::vector<off_axis_case> off_axis_cases() {
  matrix3 tilted;
  rotation(tilted, 30.0f, -20.0f, 45.0f);
  const std::pair<const char*, matrix3> orientations[] = {
      {"identity", identity}, {"tilted", tilted}, {"tilted back", transposed(tilted)}};

  std::vector<off_axis_case> cases;
  for (const auto& [orientation_name, orientation] : orientations) {
    int n = 0;
    for (const auto& d : off_axis_directions) {
      // Unit length to float precision, as the renderer hands them over.
      const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      const vector3 unit{static_cast<float>(d[0] / length), static_cast<float>(d[1] / length),
                         static_cast<float>(d[2] / length)};
      const std::string name = std::string(orientation_name) + " " + std::to_string(n++);
      cases.push_back({name, layout::lightmap, orientation, unit});
      cases.push_back({name, layout::spheremap, orientation, unit});
    }
    // The latitude-longitude map divides by the direction's own length.
    cases.push_back({std::string(orientation_name) + " long",
                     layout::spheremap,
                     orientation,
                     {1.5f, -0.9f, 2.1f}});
  }
  return cases;
}

class off_axis_table : public testing::TestWithParam<off_axis_case> {};

TEST_P(off_axis_table, hands_sample_the_closed_form_coordinates) {
  const off_axis_case& c = GetParam();
  recording_picture picture;
  look(c.map, picture, c.orientation, c.direction);
  const point expected = c.map == layout::lightmap ? light_probe_point(c.orientation, c.direction)
                                                   : spheremap_point(c.orientation, c.direction);
  // color_at rounds every product, sum, root and arc cosine to single precision and uses pi
  // rounded to float; at 512 x 256 that adds up to 6e-5 of a pixel at most against the
  // double closed form. A dropped factor or a swapped component is off by pixels.
  EXPECT_NEAR(picture.last_x, expected.x, 1e-4);
  EXPECT_NEAR(picture.last_y, expected.y, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(environment_map, off_axis_table, testing::ValuesIn(off_axis_cases()));

TEST(background_spheremap, nearly_straight_down_blends_the_bottom_row_with_row_0) {
  bmp_float picture;
  fill_coordinates(picture);
  background_spheremap sphere;
  sphere.picture = &picture;
  const color found = sphere.color_at(ray{{0, 0, 0}, {0.01f, 1, 0}});
  // y is about -0.81 (0.01 radian below the pole, times 256 / pi): about 0.81 of row 255 and
  // 0.19 of row 0. The cosine handed to the arc cosine is rounded to single precision just
  // below 1, where the arc cosine is steep, so only the neighbourhood is checked.
  EXPECT_NEAR(found.green, 255.0f * 0.8149f, 0.5f);
  // Column 256 with both row weights, which add up to 1 only up to rounding.
  EXPECT_FLOAT_EQ(found.red, 256.0f);
}

TEST(environment_map, result_is_the_object_own_lookup_until_the_next_call) {
  recording_picture picture;
  background_lightmap probe;
  probe.picture = &picture;
  color& first = probe.color_at(ray{{0, 0, 0}, {1, 0, 0}});
  EXPECT_EQ(&first, &probe.lookup);
  EXPECT_EQ(first.red, 256.0f);
  color& second = probe.color_at(ray{{0, 0, 0}, {0, 0, 1}});
  EXPECT_EQ(&second, &first);
  EXPECT_EQ(first.red, 128.0f);
}

TEST(environment_map, built_with_the_identity_and_no_picture) {
  background_spheremap sphere;
  background_lightmap probe;
  EXPECT_EQ(sphere.picture, nullptr);
  EXPECT_EQ(probe.picture, nullptr);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(sphere.orientation.m[i][j], i == j ? 1.0f : 0.0f);
      EXPECT_EQ(probe.orientation.m[i][j], i == j ? 1.0f : 0.0f);
    }
  }
  EXPECT_EQ(sphere.lookup.red, 0.0f);
  EXPECT_EQ(probe.lookup.blue, 0.0f);
}

}  // namespace
