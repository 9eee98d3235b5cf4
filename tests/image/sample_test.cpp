// Bilinear lookups with wrap-around, on both image classes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

#include "image/bmp_8.h"
#include "image/bmp_float.h"
#include "tests/image/image_fixtures.h"

namespace {

// A 7 x 5 picture whose red is the column and green the row, so a lookup reads back where it
// looked; bmp_8 holds the same numbers as bytes.
constexpr int width = 7;
constexpr int height = 5;

void fill_coordinates(bmp_float& image) {
  fill(image, width, height, [](int x, int y) {
    return color{static_cast<float>(x), static_cast<float>(y), 0.0f};
  });
}

void fill_coordinates(bmp_8& image) {
  fill(image, width, height, [](int x, int y) {
    return rgb_bytes{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 0};
  });
}

struct sample_case {
  const char* name;
  float x, y;
  float red, green;  // the blend of columns and rows that the lookup must give
};

void PrintTo(const sample_case& c, std::ostream* os) {
  *os << c.name << " (" << c.x << ", " << c.y << ")";
}

constexpr float big = 1099511627776.0f;  // 2^40

const sample_case sample_cases[] = {
    {"on a pixel", 3.0f, 2.0f, 3.0f, 2.0f},
    {"between four pixels", 2.25f, 1.5f, 2.25f, 1.5f},
    // Column 6 and column 0 half and half: 0.5 * 6 + 0.5 * 0.
    {"last column wraps to column 0", 6.5f, 0.0f, 3.0f, 0.0f},
    // 0.25 of column 6, 0.75 of column 0.
    {"a quarter left of column 0", -0.25f, 0.0f, 1.5f, 0.0f},
    // Truncation then the step down: all weight on the right-hand neighbour, column 6.
    {"minus one is the last column", -1.0f, 0.0f, 6.0f, 0.0f},
    {"last row wraps to row 0", 1.0f, 4.5f, 1.0f, 2.0f},
    {"minus a half row", 1.0f, -0.5f, 1.0f, 2.0f},
    {"negative zero is column 0", -0.0f, -0.0f, 0.0f, 0.0f},
    {"one turn to the right", 7.0f + 2.5f, 5.0f + 1.0f, 2.5f, 1.0f},
    {"one turn to the left", -7.0f + 2.5f, -5.0f + 1.0f, 2.5f, 1.0f},
    {"several turns to the right", 7.0f * 3 + 2.5f, 5.0f * 4 + 1.0f, 2.5f, 1.0f},
    {"several turns to the left", -7.0f * 3 + 2.5f, -5.0f * 4 + 1.0f, 2.5f, 1.0f},
    // Coordinates beyond the int range are whole numbers; the column is the coordinate (minus 1
    // when negative) modulo the size, worked out with exact integers.
    {"last coordinate below 2^31 in magnitude", -2147483520.0f, 0.0f, 6.0f, 0.0f},
    {"2^31", 2147483648.0f, 2147483648.0f, 2.0f, 3.0f},
    {"-2^31", -2147483648.0f, -2147483648.0f, 4.0f, 1.0f},
    {"2^40", big, big, 2.0f, 1.0f},
    {"-2^40", -big, -big, 4.0f, 3.0f},
    {"1e20", 1e20f, 1e20f, 3.0f, 2.0f},
    {"largest negative float", -std::numeric_limits<float>::max(),
     -std::numeric_limits<float>::max(), 6.0f, 4.0f},
    // A coordinate that is not finite counts as 0, each axis on its own.
    {"NaN column", std::nanf(""), 2.5f, 0.0f, 2.5f},
    {"infinite row", 1.5f, std::numeric_limits<float>::infinity(), 1.5f, 0.0f},
    {"both minus infinity", -std::numeric_limits<float>::infinity(),
     -std::numeric_limits<float>::infinity(), 0.0f, 0.0f},
};

class sample_table : public testing::TestWithParam<sample_case> {};

TEST_P(sample_table, float_picture_gives_the_exact_blend) {
  bmp_float image;
  fill_coordinates(image);
  const color result = *image.sample(GetParam().x, GetParam().y);
  EXPECT_EQ(result.red, GetParam().red);
  EXPECT_EQ(result.green, GetParam().green);
  EXPECT_EQ(result.blue, 0.0f);
}

// The blend is made on the byte values; only the final sums are divided by 255.
TEST_P(sample_table, byte_picture_gives_the_blend_of_the_bytes_over_255) {
  bmp_8 image;
  fill_coordinates(image);
  const color result = *image.sample(GetParam().x, GetParam().y);
  EXPECT_EQ(result.red, GetParam().red / 255.0f);
  EXPECT_EQ(result.green, GetParam().green / 255.0f);
  EXPECT_EQ(result.blue, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(sample, sample_table, testing::ValuesIn(sample_cases));

// The lookup written out from its definition: the whole part (truncated, minus 1 below zero),
// the fractions, each neighbour by its own wrapped column and row, and the weighted sum built up
// one term at a time.
struct reference_taps {
  int column0, column1, row0, row1;
  float fx, fy, gx, gy;
};

int whole_part(float x) {
  int i = static_cast<int>(x);
  if (x < 0.0f) i -= 1;
  return i;
}

int wrapped(int i, int size) {
  const int r = i % size;
  return r < 0 ? r + size : r;
}

reference_taps taps_at(float x, float y, int columns, int rows) {
  const int ix = whole_part(x);
  const int iy = whole_part(y);
  const float fx = x - static_cast<float>(ix);
  const float fy = y - static_cast<float>(iy);
  return {wrapped(ix, columns),
          wrapped(ix + 1, columns),
          wrapped(iy, rows),
          wrapped(iy + 1, rows),
          fx,
          fy,
          1.0f - fx,
          1.0f - fy};
}

// P00, P10, P11, P01, each times its two weights from the left.
float weighted_sum(const reference_taps& t, float p00, float p10, float p11, float p01) {
  float sum = p00 * t.gx * t.gy;
  sum += p10 * t.fx * t.gy;
  sum += p11 * t.fx * t.fy;
  sum += p01 * t.gx * t.fy;
  return sum;
}

color reference_sample(const bmp_float& image, float x, float y) {
  const reference_taps t = taps_at(x, y, image.width, image.height);
  auto at = [&image](int column, int row) { return image.pixels[row * image.width + column]; };
  const color p00 = at(t.column0, t.row0);
  const color p10 = at(t.column1, t.row0);
  const color p11 = at(t.column1, t.row1);
  const color p01 = at(t.column0, t.row1);
  return {weighted_sum(t, p00.red, p10.red, p11.red, p01.red),
          weighted_sum(t, p00.green, p10.green, p11.green, p01.green),
          weighted_sum(t, p00.blue, p10.blue, p11.blue, p01.blue)};
}

// The byte values are blended; each final sum is divided by 255.
color reference_sample(const bmp_8& image, float x, float y) {
  const reference_taps t = taps_at(x, y, image.width, image.height);
  auto channel = [&](int c) {
    auto at = [&](int column, int row) {
      return static_cast<float>(image.pixels[4 * (row * image.width + column) + c]);
    };
    return weighted_sum(t, at(t.column0, t.row0), at(t.column1, t.row0), at(t.column1, t.row1),
                        at(t.column0, t.row1)) /
           255.0f;
  };
  return {channel(0), channel(1), channel(2)};
}

template <class image_type>
void expect_reference_sample(image_type& image, float x, float y) {
  const color expected = reference_sample(image, x, y);
  const color result = *image.sample(x, y);
  EXPECT_EQ(result.red, expected.red) << "at (" << x << ", " << y << ")";
  EXPECT_EQ(result.green, expected.green) << "at (" << x << ", " << y << ")";
  EXPECT_EQ(result.blue, expected.blue) << "at (" << x << ", " << y << ")";
}

// Pixels and fractions that are not exact in binary: every product and sum rounds, so another
// order of the four terms, or weights multiplied together first, gives other bits.
struct inexact_case {
  const char* name;
  float x, y;
};

void PrintTo(const inexact_case& c, std::ostream* os) {
  *os << c.name << " (" << c.x << ", " << c.y << ")";
}

const inexact_case inexact_cases[] = {
    {"tenths", 0.3f, 2.7f},
    {"thirds", 1.0f / 3.0f, 2.0f / 3.0f},
    {"last column and last row wrap", 6.9f, 4.1f},
    {"negative fractions", -0.7f, -2.3f},
    {"several turns to the left", -15.6f, -7.45f},
    {"several turns to the right", 23.2f, 11.9f},
    {"one step off whole coordinates", 2.9999998f, 1.0000001f},
};

class inexact_sample_table : public testing::TestWithParam<inexact_case> {};

TEST_P(inexact_sample_table, float_picture_adds_the_four_terms_in_order) {
  bmp_float image;
  fill_inexact(image, width, height, 7);
  expect_reference_sample(image, GetParam().x, GetParam().y);
}

TEST_P(inexact_sample_table, byte_picture_adds_the_four_terms_in_order_then_divides) {
  bmp_8 image;
  fill_inexact(image, width, height, 8);
  expect_reference_sample(image, GetParam().x, GetParam().y);
}

INSTANTIATE_TEST_SUITE_P(sample, inexact_sample_table, testing::ValuesIn(inexact_cases));

TEST(sample, random_coordinates_on_inexact_pictures_follow_the_written_order) {
  bmp_float floats;
  fill_inexact(floats, width, height, 11);
  bmp_8 bytes;
  fill_inexact(bytes, width, height, 12);
  inexact_values coordinates(13);
  for (int i = 0; i < 2000; ++i) {
    // Within a few turns of the picture on either side.
    const float x = coordinates.next_float() * 10.0f - 20.0f;
    const float y = coordinates.next_float() * 10.0f - 20.0f;
    expect_reference_sample(floats, x, y);
    expect_reference_sample(bytes, x, y);
    // The first coordinates that differ are enough.
    if (HasFailure()) break;
  }
}

TEST(sample, two_by_two_at_the_centre_gives_the_mean) {
  bmp_float image;
  fill(image, 2, 2, [](int x, int y) {
    const float v = static_cast<float>(1 + x + 2 * y);  // 1, 2 / 3, 4
    return color{v, 10.0f * v, -v};
  });
  const color result = *image.sample(0.5f, 0.5f);
  EXPECT_EQ(result.red, 2.5f);
  EXPECT_EQ(result.green, 25.0f);
  EXPECT_EQ(result.blue, -2.5f);
}

TEST(sample, result_lives_in_the_object_until_the_next_lookup) {
  bmp_float image;
  fill_coordinates(image);
  const color* first = image.sample(1.0f, 1.0f);
  const color* second = image.sample(2.0f, 3.0f);
  EXPECT_EQ(first, &image.lookup);
  EXPECT_EQ(second, &image.lookup);
  EXPECT_EQ(first->red, 2.0f);
}

TEST(bmp_8_lookup, bytes_scale_by_one_over_255_through_pixel_and_sample) {
  bmp_8 image;
  fill(image, 2, 1, [](int x, int) {
    return x == 0 ? rgb_bytes{255, 128, 0} : rgb_bytes{10, 20, 0};
  });

  const color read = *image.pixel(0, 0);
  EXPECT_EQ(read.red, 1.0f);
  EXPECT_EQ(read.green, 128.0f / 255.0f);
  EXPECT_EQ(read.blue, 0.0f);

  const color sampled = *image.sample(0.0f, 0.0f);
  EXPECT_EQ(sampled.red, read.red);
  EXPECT_EQ(sampled.green, read.green);
  EXPECT_EQ(sampled.blue, read.blue);

  // 0.75 of column 0 and 0.25 of column 1, divided once at the end: (191.25 + 2.5) / 255.
  const color blended = *image.sample(0.25f, 0.0f);
  EXPECT_EQ(blended.red, (255.0f * 0.75f + 10.0f * 0.25f) / 255.0f);
  EXPECT_EQ(blended.green, (128.0f * 0.75f + 20.0f * 0.25f) / 255.0f);
}

}  // namespace
