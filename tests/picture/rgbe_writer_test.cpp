// One colour to its Radiance bytes, worked by hand: the exponent of the largest channel, the
// mantissas truncated, and the values the format cannot hold.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <utility>

#include "picture/rgbe_reader.h"
#include "picture/rgbe_writer.h"

namespace {

struct rgbe_case {
  const char* name;
  color in;
  std::array<std::uint8_t, 4> bytes;
};

void PrintTo(const rgbe_case& c, std::ostream* os) { *os << c.name; }

class color_to_rgbe_bytes : public ::testing::TestWithParam<rgbe_case> {};

TEST_P(color_to_rgbe_bytes, are_the_bytes_worked_out_by_hand) {
  EXPECT_EQ(color_to_rgbe(GetParam().in), GetParam().bytes);
}

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// 1.0 = 0.5 * 2^1: exponent byte 129, mantissas c * 2^7. 0.3 = 0.6 * 2^-1: exponent 127,
// mantissa floor(0.3 * 2^9 = 153.6...) = 153, and 0.1 * 2^9 = 51.2... gives 51. Just below a power
// of two stays in the lower exponent with mantissa 255.
INSTANTIATE_TEST_SUITE_P(
    table, color_to_rgbe_bytes,
    ::testing::Values(rgbe_case{"one", {1.0f, 0.5f, 0.25f}, {128, 64, 32, 129}},
                      rgbe_case{"inexact", {0.3f, 0.1f, 0.0f}, {153, 51, 0, 127}},
                      rgbe_case{"blue_largest", {0.1f, 0.0f, 0.3f}, {51, 0, 153, 127}},
                      rgbe_case{"below_a_power", {0.99999994f, 0.0f, 0.0f}, {255, 0, 0, 128}},
                      rgbe_case{"black", {0.0f, 0.0f, 0.0f}, {0, 0, 0, 0}},
                      rgbe_case{"negative_and_nan", {-1.0f, nan, 2.0f}, {0, 0, 128, 130}},
                      rgbe_case{"too_small", {1e-39f, 0.0f, 0.0f}, {0, 0, 0, 0}},
                      rgbe_case{"smallest_held", {0x1p-127f, 0.0f, 0.0f}, {128, 0, 0, 2}},
                      rgbe_case{"infinite", {inf, 1.0f, 0.0f}, {255, 255, 255, 255}},
                      rgbe_case{"too_large", {0x1p127f, 0.0f, 0.0f}, {255, 255, 255, 255}},
                      rgbe_case{"largest_held", {0x1.fep126f, 0.0f, 0.0f}, {255, 0, 0, 255}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// What the reader makes of an inexact colour's bytes is never above the colour, and below it by
// less than one step of the largest channel's mantissa.
TEST(color_to_rgbe_bytes, read_back_rounds_down_by_less_than_a_step) {
  for (const color c : {color{0.3f, 0.1f, 0.7f}, color{1234.5f, 0.001f, 77.7f}}) {
    const auto b = color_to_rgbe(c);
    color back;
    rgbe_to_color(b[0], b[1], b[2], b[3], back);
    const float step = rgbe_exponent_factor[b[3]];
    for (const auto& [got, want] : {std::pair{back.red, c.red}, std::pair{back.green, c.green},
                                    std::pair{back.blue, c.blue}}) {
      EXPECT_LE(got, want);
      EXPECT_LT(want - got, step);
    }
  }
}

}  // namespace
