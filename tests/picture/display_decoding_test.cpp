// The decoding tables against a straight transcription of their formulas, for every entry.
#include "picture/display_decoding.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "tests/picture/srgb_model.h"

namespace {

void expect_table(const float* table, int top, bool srgb) {
  for (int v = 0; v <= top; ++v) {
    const double c = static_cast<double>(v) / top;
    const float want = srgb ? srgb_model(c) : static_cast<float>(c);
    ASSERT_EQ(std::bit_cast<std::uint32_t>(table[v]), std::bit_cast<std::uint32_t>(want))
        << "entry " << v << " of " << top + 1;
  }
}

TEST(display_decoding, srgb_tables_hold_the_formula_for_every_entry) {
  expect_table(srgb_table_8(), 255, true);
  expect_table(srgb_table_16(), 65535, true);
}

TEST(display_decoding, linear_tables_hold_the_scaled_sample_for_every_entry) {
  expect_table(linear_table_8(), 255, false);
  expect_table(linear_table_16(), 65535, false);
}

TEST(display_decoding, srgb_ends_and_the_join_of_its_two_pieces) {
  EXPECT_EQ(srgb_to_linear(0.0), 0.0f);
  EXPECT_EQ(srgb_to_linear(1.0), 1.0f);
  // Just below the join the straight piece, at it the power: 0.04045 / 12.92 and
  // (0.0955 / 1.055)^2.4, worked out by hand to about 3.1308e-3 both.
  EXPECT_EQ(srgb_to_linear(0.04), static_cast<float>(0.04 / 12.92));
  EXPECT_NEAR(srgb_to_linear(0.04045), 0.0031308, 1e-7);
  EXPECT_NEAR(srgb_to_linear(0.5), 0.2140411, 1e-7);
}

}  // namespace
