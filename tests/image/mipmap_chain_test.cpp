// The chain of halved levels on both image classes, and halve itself.
//
// Every test destroys its images at the end; in the sanitizer build a level or table that the
// destructor fails to release, or releases twice, fails the test.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <type_traits>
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

// A picture as the colours that pixel() reads from it.
struct plain_picture {
  int width = 0, height = 0;
  std::vector<color> pixels;

  const color& at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

plain_picture read_plain(const bmp_float& image) {
  plain_picture plain{image.width, image.height, {}};
  plain.pixels.assign(image.pixels, image.pixels + image.width * image.height);
  return plain;
}

plain_picture read_plain(const bmp_8& image) {
  plain_picture plain{image.width, image.height, {}};
  for (int i = 0; i < image.width * image.height; ++i) {
    const std::uint8_t* p = image.pixels + 4 * i;
    plain.pixels.push_back(color{p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f});
  }
  return plain;
}

// A byte level's channel: clipped to 1, times 255, truncated; read back over 255.
float through_a_byte(float channel) {
  if (channel > 1.0f) channel = 1.0f;
  return static_cast<float>(static_cast<int>(channel * 255.0f)) / 255.0f;
}

// One level down written out from its definition: pairs for a single column or row, else the
// square added around from P00 through P10 and P11 to P01, one addition at a time, then halved
// or quartered.
plain_picture reference_halve(const plain_picture& source, bool bytes) {
  plain_picture level;
  level.width = source.width / 2 > 0 ? source.width / 2 : 1;
  level.height = source.height / 2 > 0 ? source.height / 2 : 1;
  auto mean = [](std::initializer_list<color> square) {
    color sum = *square.begin();
    for (auto c = square.begin() + 1; c != square.end(); ++c) {
      sum.red += c->red;
      sum.green += c->green;
      sum.blue += c->blue;
    }
    const auto n = static_cast<float>(square.size());
    return color{sum.red / n, sum.green / n, sum.blue / n};
  };
  for (int y = 0; y < level.height; ++y) {
    for (int x = 0; x < level.width; ++x) {
      color c;
      if (source.width == 1) {
        c = mean({source.at(0, 2 * y), source.at(0, 2 * y + 1)});
      } else if (source.height == 1) {
        c = mean({source.at(2 * x, 0), source.at(2 * x + 1, 0)});
      } else {
        c = mean({source.at(2 * x, 2 * y), source.at(2 * x + 1, 2 * y),
                  source.at(2 * x + 1, 2 * y + 1), source.at(2 * x, 2 * y + 1)});
      }
      if (bytes) {
        c = color{through_a_byte(c.red), through_a_byte(c.green), through_a_byte(c.blue)};
      }
      level.pixels.push_back(c);
    }
  }
  return level;
}

// Inexact values, so that another order of the four additions, or a level halved from the
// picture instead of the level above, gives other bits (a byte level: another truncated byte).
TYPED_TEST(mipmap_chain, each_level_is_the_written_out_halving_of_the_one_above) {
  constexpr bool bytes = std::is_same_v<TypeParam, bmp_8>;
  const std::pair<int, int> sizes[] = {{16, 8}, {16, 4}, {4, 16}, {7, 5}};
  std::uint32_t seed = 21;
  for (const auto& [width, height] : sizes) {
    SCOPED_TRACE(testing::Message() << width << " x " << height);
    TypeParam image;
    fill_inexact(image, width, height, seed++);
    image.make_mipmaps();
    ASSERT_NE(image.mipmaps, nullptr);

    plain_picture expected = read_plain(image);
    for (int i = 1; i < image.mipmap_count; ++i) {
      expected = reference_halve(expected, bytes);
      const plain_picture level = read_plain(*image.mipmaps[i]);
      ASSERT_EQ(level.width, expected.width) << "level " << i;
      ASSERT_EQ(level.height, expected.height) << "level " << i;
      for (std::size_t p = 0; p < expected.pixels.size(); ++p) {
        EXPECT_EQ(level.pixels[p].red, expected.pixels[p].red) << "level " << i << " pixel " << p;
        EXPECT_EQ(level.pixels[p].green, expected.pixels[p].green)
            << "level " << i << " pixel " << p;
        EXPECT_EQ(level.pixels[p].blue, expected.pixels[p].blue) << "level " << i << " pixel " << p;
        // The first pixel that differs is enough.
        if (this->HasFailure()) return;
      }
    }
  }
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
