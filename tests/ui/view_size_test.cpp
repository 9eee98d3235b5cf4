// The view taking a new size: a new zero-filled buffer and the focal length scaled with the
// width, nothing for the size it has, and a size whose buffer cannot be had refused with one
// line on the standard error, the old view kept.
#include "ui/view_size.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/exec.h"
#include "tests/support/captured_error_output.h"
#include "view/display_buffer.h"
#include "view/view_state.h"

namespace {

class view_size : public ::testing::Test {
 protected:
  void SetUp() override {
    display_width = 160;
    display_height = 120;
    display_buffer = static_cast<std::uint32_t*>(AllocVec(160 * 120 * 4, MEMF_CLEAR));
    ASSERT_NE(display_buffer, nullptr);
    display_buffer[0] = 0xABCDEF01u;
    focal_length = 400.0f;
    redraw_needed = 0;
  }

  void TearDown() override {
    FreeVec(display_buffer);
    display_buffer = nullptr;
    display_width = display_height = -1;
    focal_length = 400.0f;
  }
};

TEST_F(view_size, a_new_size_gets_a_black_buffer_and_the_focal_length_scaled_with_the_width) {
  ASSERT_TRUE(resize_view(162, 77));
  EXPECT_EQ(display_width, 162);
  EXPECT_EQ(display_height, 77);
  EXPECT_EQ(redraw_needed, 1);
  // The quotient 162 / 160 = 1.0125 rounds to the float 1.01250004768..., and 400 times that
  // to 405.00003 (0x43CA8001), where 400 * 162 / 160 would be 405 exactly.
  EXPECT_EQ(focal_length, 405.00003051757812f);
  for (int i = 0; i < 162 * 77; ++i) ASSERT_EQ(display_buffer[i], 0u) << i;

  // Only the width scales the focal length: a change of the height alone leaves it.
  ASSERT_TRUE(resize_view(162, 500));
  EXPECT_EQ(focal_length, 405.00003051757812f);
}

TEST_F(view_size, the_size_it_has_and_sizes_below_one_change_nothing) {
  const std::uint32_t* before = display_buffer;
  for (const auto& [width, height] : {std::pair{160, 120}, {0, 50}, {50, 0}, {-3, -3}}) {
    EXPECT_TRUE(resize_view(width, height)) << width << "x" << height;
    EXPECT_EQ(display_buffer, before);
    EXPECT_EQ(display_buffer[0], 0xABCDEF01u) << "the view was cleared";
    EXPECT_EQ(display_width, 160);
    EXPECT_EQ(display_height, 120);
    EXPECT_EQ(focal_length, 400.0f);
    EXPECT_EQ(redraw_needed, 0);
  }
}

TEST_F(view_size, a_buffer_that_cannot_be_had_keeps_the_old_view_and_says_so_once) {
  const std::uint32_t* before = display_buffer;
  // Past what any allocation can be (2^64 - 2^34 + 4 bytes), and past any address space
  // (800 TB): neither gives a buffer. (The address sanitizer stops the process at an allocation
  // as large as the second instead of failing it.)
  struct refused {
    std::int32_t width, height;
  };
  std::vector<refused> sizes{{INT32_MAX, INT32_MAX}, {INT32_MAX, INT32_MAX}};
#ifndef __SANITIZE_ADDRESS__
  sizes.push_back({2000000000, 100000});
#endif
  std::vector<std::string> lines;
  {
    const captured_error_output told;
    for (const refused& size : sizes) EXPECT_FALSE(resize_view(size.width, size.height));
    lines = told.lines();
  }
  EXPECT_EQ(display_buffer, before);
  EXPECT_EQ(display_buffer[0], 0xABCDEF01u);
  EXPECT_EQ(display_width, 160);
  EXPECT_EQ(display_height, 120);
  EXPECT_EQ(focal_length, 400.0f);
  EXPECT_EQ(redraw_needed, 0);
  // One line for each size refused in a row, not for each time it is asked for.
  const std::string program = program_invocation_short_name;
  std::vector<std::string> expected{
      program + ": cannot get memory for a view of 2147483647 x 2147483647; it stays 160 x 120"};
  if (sizes.size() > 2)
    expected.push_back(program +
                       ": cannot get memory for a view of 2000000000 x 100000; it stays 160 x 120");
  EXPECT_EQ(lines, expected);
}

}  // namespace
