// Fitting windows to screens: the largest size of a shape in a room, the inside that an object
// of a window is given so that the window fits, a size between a minimum and a room, and the
// screen that a window's frame is on; every expected value worked by hand.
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

struct inside_case {
  const char* name;
  QSize shape, frame, beside, room;
  double ratio;
  QSize fitted;
};

void PrintTo(const inside_case& c, std::ostream* out) {
  *out << c.name;
}

class fitted_insides : public ::testing::TestWithParam<inside_case> {};

TEST_P(fitted_insides, leave_the_framed_object_and_the_rest_of_the_window_within_the_room) {
  const inside_case& c = GetParam();
  EXPECT_EQ(fitted_inside(c.shape, c.frame, c.beside, c.room, c.ratio), c.fitted);
}

// The program's window on a 1920 x 1080 screen: a frame of 2 pixels each side, and beside the
// view 4 pixels of the window's margin each side, a 20-pixel text line and 4 between the two,
// so 8 x 32. The view's inside may take (1920 - 8 - 4) x (1080 - 32 - 4) = 1908 x 1044.
INSTANTIATE_TEST_SUITE_P(
    table, fitted_insides,
    ::testing::Values(
        inside_case{"fits_already", {300, 200}, {4, 4}, {8, 32}, {1920, 1080}, 1.0, {300, 200}},
        // 1908 / 12000 is below 1044 / 100: the width binds, 1908 x 100 / 12000 = 15.9.
        inside_case{"wide_and_low", {12000, 100}, {4, 4}, {8, 32}, {1920, 1080}, 1.0, {1908, 16}},
        // 1044 / 100000 = 0.01 pixels wide: the short side keeps 1 pixel.
        inside_case{"one_pixel_wide", {1, 100000}, {4, 4}, {8, 32}, {1920, 1080}, 1.0, {1, 1044}},
        // Taller than any size Qt holds: the same.
        inside_case{"taller_than_qt_sizes", {1, 20000000}, {4, 4}, {8, 32}, {1920, 1080}, 1.0,
                    {1, 1044}},
        // 1908 / 16384 is below 1044 / 8192: 1908 x 8192 / 16384 = 954.
        inside_case{"picture_of_16k", {16384, 8192}, {4, 4}, {8, 32}, {1920, 1080}, 1.0,
                    {1908, 954}},
        // Two device pixels per Qt pixel: (960 - 4) x 2 - 4 = 1908, (540 - 16) x 2 - 4 = 1044.
        inside_case{"ratio_of_2", {16384, 8192}, {4, 4}, {4, 16}, {960, 540}, 2.0, {1908, 954}},
        // (1281 - 8) x 1.5 = 1909.5 holds 1909 whole device pixels, 1905 inside the frame;
        // 1905 x 1000 / 4000 = 476.25.
        inside_case{"ratio_of_1_5_floors", {4000, 1000}, {4, 4}, {8, 32}, {1281, 720}, 1.5,
                    {1905, 476}},
        // The rest of the window alone is wider and higher than the room: one pixel is left.
        inside_case{"nothing_left_beside", {640, 480}, {4, 4}, {200, 200}, {100, 100}, 1.0,
                    {1, 1}}),
    [](const ::testing::TestParamInfo<inside_case>& row) { return std::string(row.param.name); });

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
