// The chain of halved levels on both image classes, and halve itself.
//
// Every test destroys its images at the end; in the sanitizer build a level or table that the
// destructor fails to release, or releases twice, fails the test.
#include <gtest/gtest.h>

#include <ostream>
#include <utility>
#include <vector>

#include "image/bmp_8.h"
#include "image/bmp_float.h"
#include "tests/image/image_fixtures.h"

namespace {

void fill_grey(bmp_float& image, int width, int height) {
  fill(image, width, height, [](int, int) { return color{0.5f, 0.5f, 0.5f}; });
}

void fill_grey(bmp_8& image, int width, int height) {
  fill(image, width, height, [](int, int) { return rgb_bytes{128, 128, 128}; });
}

template <class image_type>
class mipmap_chain : public testing::Test {};

using image_types = testing::Types<bmp_float, bmp_8>;
TYPED_TEST_SUITE(mipmap_chain, image_types);

TYPED_TEST(mipmap_chain, halves_256_by_64_down_to_1_by_1) {
  TypeParam image;
  fill_grey(image, 256, 64);
  image.make_mipmaps();

  const std::vector<std::pair<int, int>> sizes = {{256, 64}, {128, 32}, {64, 16}, {32, 8}, {16, 4},
                                                  {8, 2},    {4, 1},    {2, 1},   {1, 1}};
  ASSERT_NE(image.mipmaps, nullptr);
  ASSERT_EQ(image.mipmap_count, 9);
  EXPECT_EQ(image.min_size, 64);
  EXPECT_EQ(image.mipmaps[0], &image);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(image.mipmaps[i]->width, sizes[i].first) << "level " << i;
    EXPECT_EQ(image.mipmaps[i]->height, sizes[i].second) << "level " << i;
    EXPECT_NE(image.mipmaps[i]->pixels, nullptr) << "level " << i;
    if (i > 0) {
      EXPECT_EQ(image.mipmaps[i]->mipmaps, nullptr) << "level " << i;
    }
  }
}

TYPED_TEST(mipmap_chain, second_call_keeps_the_chain) {
  TypeParam image;
  fill_grey(image, 8, 4);
  image.make_mipmaps();
  auto* const table = image.mipmaps;
  auto* const level_1 = image.mipmaps[1];
  image.make_mipmaps();
  EXPECT_EQ(image.mipmaps, table);
  EXPECT_EQ(image.mipmaps[1], level_1);
  EXPECT_EQ(image.mipmap_count, 4);
}

TYPED_TEST(mipmap_chain, one_by_one_is_a_single_level) {
  TypeParam image;
  fill_grey(image, 1, 1);
  image.make_mipmaps();
  ASSERT_NE(image.mipmaps, nullptr);
  EXPECT_EQ(image.mipmap_count, 1);
  EXPECT_EQ(image.min_size, 1);
  EXPECT_EQ(image.mipmaps[0], &image);
}

TYPED_TEST(mipmap_chain, empty_image_gets_no_chain) {
  TypeParam image;
  image.make_mipmaps();
  EXPECT_EQ(image.mipmaps, nullptr);
}

struct halve_case {
  int width, height;  // of the source, whose red is column + 10 * row
  int level_width, level_height;
  std::vector<float> reds;  // of the level, row by row
};

void PrintTo(const halve_case& c, std::ostream* os) {
  *os << c.width << " x " << c.height;
}

const halve_case halve_cases[] = {
    {1, 4, 1, 2, {(0 + 10) / 2.0f, (20 + 30) / 2.0f}},  // pairs of rows
    {4, 1, 2, 1, {0.5f, 2.5f}},                         // pairs of columns
    {2, 2, 1, 1, {(0 + 1 + 11 + 10) / 4.0f}},
    // Column 4 and row 2 are left out.
    {5, 3, 2, 1, {(0 + 1 + 11 + 10) / 4.0f, (2 + 3 + 13 + 12) / 4.0f}},
    {4, 4, 2, 2, {5.5f, 7.5f, 25.5f, 27.5f}},
    // Not a level make_mipmaps would build, but halve must not read past the source.
    {1, 1, 1, 1, {0.0f}},
};

class halve_table : public testing::TestWithParam<halve_case> {};

TEST_P(halve_table, averages_pairs_or_squares_of_the_source) {
  const halve_case& c = GetParam();
  bmp_float source;
  fill(source, c.width, c.height, [](int x, int y) {
    return color{static_cast<float>(x + 10 * y), 1.0f, 0.0f};
  });
  bmp_float level;
  level.halve(source);

  ASSERT_EQ(level.width, c.level_width);
  ASSERT_EQ(level.height, c.level_height);
  ASSERT_NE(level.pixels, nullptr);
  for (std::size_t i = 0; i < c.reds.size(); ++i) {
    EXPECT_EQ(level.pixels[i].red, c.reds[i]) << "pixel " << i;
    EXPECT_EQ(level.pixels[i].green, 1.0f) << "pixel " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(halve, halve_table, testing::ValuesIn(halve_cases));

TEST(halve, byte_level_truncates_the_mean_and_clips_at_one) {
  // Three 255s and a 254 average to 254.75, stored as 254.
  bmp_8 bytes;
  fill(bytes, 2, 2, [](int x, int y) {
    const std::uint8_t last = x == 0 && y == 1 ? 254 : 255;
    return rgb_bytes{last, 255, static_cast<std::uint8_t>(x == 1 ? 3 : 0)};
  });
  bmp_8 level;
  level.halve(bytes);
  ASSERT_NE(level.pixels, nullptr);
  EXPECT_EQ(level.pixels[0], 254);
  EXPECT_EQ(level.pixels[1], 255);
  EXPECT_EQ(level.pixels[2], 1);  // (0 + 3 + 3 + 0) / 4 = 1.5 bytes

  // From a float source, a mean above 1.0 is clipped to 255.
  bmp_float bright;
  fill(bright, 2, 1, [](int, int) { return color{3.0f, 1.0f, 0.5f}; });
  bmp_8 clipped;
  clipped.halve(bright);
  ASSERT_NE(clipped.pixels, nullptr);
  EXPECT_EQ(clipped.pixels[0], 255);
  EXPECT_EQ(clipped.pixels[1], 255);
  EXPECT_EQ(clipped.pixels[2], 127);  // 127.5 truncated
}

}  // namespace
