// The row fill of render mode 0 against a straight transcription of the stretch (source
// coordinates by repeated single-precision addition, truncated, the last pixel at most, then
// color_to_bytes), byte for byte, with the rows filled one at a time, on both paths.
#include "view/stretch_fill.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "view/color_to_bytes.h"
#include "math/avx2_switch.h"

namespace {

struct stretch_case {
  std::string name;
  std::int32_t picture_width, picture_height;
  std::int32_t view_width, view_height;
};

void PrintTo(const stretch_case& c, std::ostream* os) {
  *os << c.name;
}

// The transcription: every view pixel from scratch, the sums restarted for each pixel.
std::uint32_t straight_pixel(const std::vector<color>& pixels, const stretch_case& c,
                             std::int32_t x, std::int32_t y, pixel_packing packing) {
  const float sx = static_cast<float>(c.picture_width) / static_cast<float>(c.view_width);
  const float sy = static_cast<float>(c.picture_height) / static_cast<float>(c.view_height);
  float fx = 0.0f, fy = 0.0f;
  for (std::int32_t i = 0; i < x; ++i) fx = fx + sx;
  for (std::int32_t i = 0; i < y; ++i) fy = fy + sy;
  const std::int32_t column = std::min(static_cast<std::int32_t>(fx), c.picture_width - 1);
  const std::int32_t row = std::min(static_cast<std::int32_t>(fy), c.picture_height - 1);
  const std::array<std::uint8_t, 4> b =
      color_to_bytes(pixels[static_cast<std::size_t>(row) * c.picture_width + column]);
  const std::array<std::uint8_t, 4> memory = packing == pixel_packing::display_rgb0
                                                 ? std::array<std::uint8_t, 4>{b[0], b[1], b[2], 0}
                                                 : std::array<std::uint8_t, 4>{1, b[0], b[1], b[2]};
  std::uint32_t value;
  std::memcpy(&value, memory.data(), sizeof value);
  return value;
}

class stretch_fill_test : public testing::TestWithParam<std::tuple<stretch_case, bool>> {
 protected:
  void SetUp() override {
    allow_avx2(std::get<1>(GetParam()));
    if (std::get<1>(GetParam()) && !avx2_enabled()) GTEST_SKIP() << "no AVX2 on this processor";
  }
  void TearDown() override { allow_avx2(true); }
};

TEST_P(stretch_fill_test, rows_filled_one_by_one_equal_the_straight_stretch) {
  const stretch_case& c = std::get<0>(GetParam());
  // Random floats, a few of them infinite, NaN or negative, which color_to_bytes clips.
  std::vector<color> pixels(static_cast<std::size_t>(c.picture_width) * c.picture_height);
  std::mt19937 random(77);
  std::uniform_real_distribution<float> channel(0.0f, 1.5f);
  std::uniform_int_distribution<int> odd(0, 99);
  auto next = [&] {
    switch (odd(random)) {
      case 0:
        return std::numeric_limits<float>::infinity();
      case 1:
        return std::numeric_limits<float>::quiet_NaN();
      case 2:
        return -channel(random);
      default:
        return channel(random);
    }
  };
  for (color& p : pixels) p = {next(), next(), next()};

  const std::vector<std::int32_t> columns = stretch_columns(c.picture_width, c.view_width);
  for (pixel_packing packing : {pixel_packing::display_rgb0, pixel_packing::export_1rgb}) {
    const stretch_fill_job job{pixels.data(), c.picture_width, c.picture_height, columns.data(),
                               c.view_width,  c.view_height,   packing};
    std::vector<std::uint32_t> view(static_cast<std::size_t>(c.view_width) * c.view_height);
    for (std::int32_t y = 0; y < c.view_height; ++y)
      fill_stretched_rows(job, y, y + 1, view.data());
    int differing = 0;
    for (std::int32_t y = 0; y < c.view_height; ++y) {
      for (std::int32_t x = 0; x < c.view_width; ++x) {
        const std::uint32_t expected = straight_pixel(pixels, c, x, y, packing);
        if (view[static_cast<std::size_t>(y) * c.view_width + x] != expected && ++differing <= 5) {
          ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
        }
      }
    }
    EXPECT_EQ(differing, 0);
  }
}

std::vector<stretch_case> stretch_cases() {
  return {
      {"one_pixel_picture", 1, 1, 7, 5},
      {"three_by_five_on_larger", 3, 5, 31, 17},
      {"seventeen_by_nine_on_smaller", 17, 9, 6, 5},
      {"halving", 64, 32, 32, 16},
      // Row 12 of 24 from 2 rows: twelve additions of 1/12 stay below 1, the product reaches it.
      {"sum_below_product", 5, 2, 9, 24},
      {"wide_view_of_a_narrow_picture", 3, 2, 1001, 3},
      {"one_pixel_view", 40, 30, 1, 1},
  };
}

std::string case_name(const testing::TestParamInfo<std::tuple<stretch_case, bool>>& row) {
  return std::get<0>(row.param).name + (std::get<1>(row.param) ? "_avx2" : "_scalar");
}

INSTANTIATE_TEST_SUITE_P(cases, stretch_fill_test,
                         testing::Combine(testing::ValuesIn(stretch_cases()), testing::Bool()),
                         case_name);

TEST(stretch_columns, grow_by_repeated_addition_and_stop_at_the_last_column) {
  // 2 / 24 added twelve times stays just below 1 in single precision, so column 12 still reads
  // column 0 where 12 * (2 / 24) would read column 1; the sums never pass the last column.
  const std::vector<std::int32_t> columns = stretch_columns(2, 24);
  ASSERT_EQ(columns.size(), 24u);
  EXPECT_EQ(columns[11], 0);
  EXPECT_EQ(columns[12], 0);
  EXPECT_EQ(columns[13], 1);
  EXPECT_EQ(columns[23], 1);
}

}  // namespace
