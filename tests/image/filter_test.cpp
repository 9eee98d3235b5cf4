// The anisotropic lookup over the mip-map chain.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

#include "image/bmp_8.h"
#include "image/bmp_float.h"
#include "tests/image/image_fixtures.h"

namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

footprint square(float u, float v, float side) {
  return {u, v, {side, 0.0f}, {0.0f, side}};
}

// 256 x 256 with a chain in which every pixel of level i reads (i, 1, 0): the red of a filtered
// colour is then the level of detail it blended at, and the green the sum of its weights.
void build_level_marked_chain(bmp_float& picture) {
  fill(picture, 256, 256, [](int, int) { return color{0.0f, 1.0f, 0.0f}; });
  picture.make_mipmaps();
  ASSERT_EQ(picture.mipmap_count, 9);
  for (int i = 1; i < picture.mipmap_count; ++i) {
    bmp_float& level = *picture.mipmaps[i];
    for (int p = 0; p < level.width * level.height; ++p) {
      level.pixels[p] = color{static_cast<float>(i), 1.0f, 0.0f};
    }
  }
}

struct lod_case {
  float side_in_pixels;  // of two perpendicular axes of equal length
  float red;             // the blended level
};

void PrintTo(const lod_case& c, std::ostream* os) {
  *os << "side " << c.side_in_pixels;
}

const lod_case lod_cases[] = {
    {1.0f, 0.0f},    // lod -0.1: the picture itself
    {4.0f, 1.9f},    // 0.1 of the 128 x 128 level and 0.9 of the 64 x 64 level
    {256.0f, 7.9f},  // the last two levels, 2 x 2 and 1 x 1
    {512.0f, 8.0f},  // lod 8.9 reaches the last level
    {1e6f, 8.0f},
};

class filter_lod : public testing::TestWithParam<lod_case> {};

TEST_P(filter_lod, blends_the_two_levels_around_the_level_of_detail) {
  bmp_float picture;
  build_level_marked_chain(picture);
  const color result = picture.filter(square(0.5f, 0.5f, GetParam().side_in_pixels / 256.0f));
  // The weighted sums round at each of the ten additions; a few units in the last place.
  EXPECT_NEAR(result.red, GetParam().red, 1e-5f);
  EXPECT_NEAR(result.green, 1.0f, 1e-6f);
}

INSTANTIATE_TEST_SUITE_P(filter, filter_lod, testing::ValuesIn(lod_cases));

// A 256 x 256 picture, black but for red 1 at (100, 50).
void fill_single_dot(bmp_float& picture) {
  fill(picture, 256, 256, [](int x, int y) {
    return color{x == 100 && y == 50 ? 1.0f : 0.0f, 0.0f, 0.0f};
  });
  picture.make_mipmaps();
}

TEST(filter, ratio_below_five_uses_five_tent_weighted_samples) {
  bmp_float picture;
  fill_single_dot(picture);
  // Axes of one pixel: lod -0.1, so five samples of the picture a quarter pixel apart, centred a
  // quarter pixel right of the dot: offsets -0.25, 0, 0.25, 0.5, 0.75 from it read 0.75, 1,
  // 0.75, 0.5, 0.25, weighted 0.5, 0.75, 1, 0.75, 0.5 and divided by 3.5.
  const color result = picture.filter(square(100.25f / 256.0f, 50.0f / 256.0f, 1.0f / 256.0f));
  EXPECT_EQ(result.red, 2.375f / 3.5f);
  EXPECT_EQ(result.green, 0.0f);
}

TEST(filter, ratio_above_thirty_uses_thirty_samples) {
  bmp_float picture;
  fill_single_dot(picture);
  // Axes of 29 and 0.5 pixels: the ratio 58 is cut to 30 (and the minor extent to 29/30 pixel,
  // still lod < 0). Thirty samples one pixel apart from 14.5 pixels left of the centre land on
  // whole columns; the one on the dot has weight 1 - 1/58, all weights sum to 30 - 225/29.
  const footprint area{
      100.5f / 256.0f, 50.0f / 256.0f, {29.0f / 256.0f, 0.0f}, {0.0f, 0.5f / 256.0f}};
  const color result = picture.filter(area);
  // The positions i/29 - 0.5 are not exact in binary, so the samples miss whole columns by a few
  // millionths of a pixel.
  EXPECT_NEAR(result.red, (57.0 / 58.0) / (30.0 - 225.0 / 29.0), 1e-5);
}

TEST(filter, without_a_chain_or_an_area_reads_the_sample_at_the_centre) {
  bmp_float picture;
  fill(picture, 8, 4, [](int x, int y) {
    return color{static_cast<float>(x), static_cast<float>(y), 0.0f};
  });
  const footprint centre_only[] = {
      square(0.3125f, 0.375f, 0.25f),                  // no chain yet
      {0.3125f, 0.375f, {0.0f, 0.0f}, {0.0f, 0.0f}},   // two zero axes
      {0.3125f, 0.375f, {0.25f, 0.0f}, {0.0f, 0.0f}},  // one zero axis
      {0.3125f, 0.375f, {inf, 0.0f}, {0.0f, 0.0f}},    // infinite, but no area
  };
  for (int i = 0; i < 4; ++i) {
    if (i == 1) picture.make_mipmaps();
    const color result = picture.filter(centre_only[i]);
    // (0.3125 * 8, 0.375 * 4) = (2.5, 1.5)
    EXPECT_EQ(result.red, 2.5f) << "case " << i;
    EXPECT_EQ(result.green, 1.5f) << "case " << i;
  }
}

struct unbounded_case {
  const char* name;
  footprint area;
  float red, green;  // of the 1 x 1 level (0.25, 0.5) or of pixel (0, 0) (0, 0.75)
};

void PrintTo(const unbounded_case& c, std::ostream* os) {
  *os << c.name;
}

const unbounded_case unbounded_cases[] = {
    {"infinite axis", {0.5f, 0.5f, {inf, 0.0f}, {0.0f, 0.01f}}, 0.25f, 0.5f},
    {"huge axes", {0.5f, 0.5f, {1e30f, 0.0f}, {0.0f, 1e30f}}, 0.25f, 0.5f},
    // A NaN length never compares as the larger, so the other axis is the major one and the
    // minor extent (and the level of detail) is not a number: the last level.
    {"NaN first axis", {0.5f, 0.5f, {nan, 0.0f}, {0.01f, 0.0f}}, 0.25f, 0.5f},
    {"NaN axes", {0.5f, 0.5f, {nan, nan}, {nan, nan}}, 0.25f, 0.5f},
    // Here the NaN axis is the major one: the level of detail stays finite but the ratio is not
    // a number. Five samples, all at NaN positions, which read as (0, 0).
    {"NaN second axis", {0.5f, 0.5f, {0.001f, 0.0f}, {nan, nan}}, 0.0f, 0.75f},
    // Samples at infinite positions read column 0 and row 0 as well.
    {"infinite centre", {inf, -inf, {0.001f, 0.0f}, {0.0f, 0.001f}}, 0.0f, 0.75f},
};

class filter_unbounded : public testing::TestWithParam<unbounded_case> {};

// Run under the sanitizers these show that no level of detail or sample count reaches an
// integer conversion out of range.
TEST_P(filter_unbounded, gives_a_defined_colour) {
  bmp_float picture;
  fill(picture, 4, 4, [](int x, int y) {
    return x == 0 && y == 0 ? color{0.0f, 0.75f, 0.0f} : color{1.0f / 3.0f, 0.5f, 0.0f};
  });
  picture.make_mipmaps();
  ASSERT_EQ(picture.mipmap_count, 3);
  picture.mipmaps[2]->pixels[0] = color{0.25f, 0.5f, 0.0f};

  const color result = picture.filter(GetParam().area);
  EXPECT_EQ(result.red, GetParam().red);
  EXPECT_EQ(result.green, GetParam().green);
}

INSTANTIATE_TEST_SUITE_P(filter, filter_unbounded, testing::ValuesIn(unbounded_cases));

TEST(filter, byte_picture_reads_its_own_chain) {
  bmp_8 image;
  fill(image, 4, 4, [](int, int) { return rgb_bytes{255, 51, 0}; });
  image.make_mipmaps();
  const color fine = image.filter(square(0.5f, 0.5f, 0.25f));
  EXPECT_NEAR(fine.red, 1.0f, 1e-6f);  // summed weights round slightly
  EXPECT_NEAR(fine.green, 0.2f, 1e-6f);
  const color last = image.filter(square(0.5f, 0.5f, 4.0f));
  EXPECT_EQ(last.red, 1.0f);
  EXPECT_EQ(last.green, 0.2f);
}

}  // namespace
