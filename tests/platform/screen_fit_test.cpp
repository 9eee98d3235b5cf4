// Fitting windows to screens: the largest size of a shape in a room, a size between a minimum
// and a room, and the screen that a window's frame is on; every expected value worked by hand.
#include "platform/screen_fit.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct fitting_case {
  const char* name;
  QSize shape, room, fitted;
};

void PrintTo(const fitting_case& c, std::ostream* out) {
  *out << c.name;
}

class largest_fitting_sizes : public ::testing::TestWithParam<fitting_case> {};

TEST_P(largest_fitting_sizes, fill_one_side_and_round_the_other_to_the_shape) {
  const fitting_case& c = GetParam();
  EXPECT_EQ(largest_fitting(c.shape, c.room), c.fitted);
}

INSTANTIATE_TEST_SUITE_P(
    table, largest_fitting_sizes,
    ::testing::Values(fitting_case{"fits_already", {300, 200}, {300, 201}, {300, 200}},
                      fitting_case{"exactly_the_room", {300, 200}, {300, 200}, {300, 200}},
                      // 788 x 512 / 1024 = 394.
                      fitting_case{"wide_picture_on_a_screen", {1024, 512}, {788, 600}, {788, 394}},
                      // 100 x 200 / 300 = 66.67, rounded up; the same the other way.
                      fitting_case{"rounds_up", {300, 200}, {100, 100}, {100, 67}},
                      fitting_case{"height_binds", {200, 300}, {100, 100}, {67, 100}},
                      // 500 x 333 / 1000 = 166.5: a half rounds up.
                      fitting_case{"half_rounds_up", {1000, 333}, {500, 500}, {500, 167}},
                      // 100 x 1001 / 3000 = 33.37, rounded down.
                      fitting_case{"rounds_down", {3000, 1001}, {100, 100}, {100, 33}},
                      // 50 x 199 / 100 = 99.5 rounds to 100, which the room still holds.
                      fitting_case{"rounded_side_just_fits", {199, 100}, {100, 50}, {100, 50}},
                      // Either side could bind: both ratios are 1/2.
                      fitting_case{"both_sides_bind", {400, 300}, {200, 150}, {200, 150}},
                      // 0.2 rounds to 0, and a side is never below 1.
                      fitting_case{"never_below_one", {1, 5}, {4, 1}, {1, 1}},
                      fitting_case{"huge_shape_tiny_room", {100000, 1}, {1, 1}, {1, 1}},
                      // The products pass 32 bits: 30000 x 29999 x 2.
                      fitting_case{"large_sides", {30000, 29999}, {29999, 29999}, {29999, 29998}},
                      // An empty room counts as one pixel.
                      fitting_case{"empty_room", {10, 10}, {0, -5}, {1, 1}}),
    [](const ::testing::TestParamInfo<fitting_case>& row) { return std::string(row.param.name); });

TEST(bounded_size, keeps_within_the_room_and_never_below_the_minimum) {
  EXPECT_EQ(bounded_size({300, 200}, {100, 100}, {800, 600}), QSize(300, 200));
  EXPECT_EQ(bounded_size({900, 200}, {100, 100}, {800, 600}), QSize(800, 200));
  EXPECT_EQ(bounded_size({50, 700}, {100, 100}, {800, 600}), QSize(100, 600));
  // A minimum beyond the room wins.
  EXPECT_EQ(bounded_size({50, 50}, {900, 100}, {800, 600}), QSize(900, 100));
}

TEST(most_covered_area, is_the_screen_with_the_most_of_the_frame_or_none) {
  const std::vector<QRect> screens = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
  EXPECT_EQ(most_covered_area(QRect(100, 100, 300, 200), screens), 0);
  EXPECT_EQ(most_covered_area(QRect(2000, 100, 300, 200), screens), 1);
  // Across the seam: 100 columns on the first, 200 on the second.
  EXPECT_EQ(most_covered_area(QRect(1820, 100, 300, 200), screens), 1);
  // Partly off the desktop still counts.
  EXPECT_EQ(most_covered_area(QRect(-250, -150, 300, 200), screens), 0);
  // Touching an edge from outside shares no pixel.
  EXPECT_EQ(most_covered_area(QRect(3200, 0, 300, 200), screens), -1);
  EXPECT_EQ(most_covered_area(QRect(0, 1080, 300, 200), screens), -1);
  EXPECT_EQ(most_covered_area(QRect(1920, 1024, 300, 200), screens), -1);
  EXPECT_EQ(most_covered_area(QRect(100, 100, 300, 200), {}), -1);
}

}  // namespace
