// The status line's text for a table of states, each written out by hand.
#include "ui/status_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>

namespace {

// Each row pairs a state with the exact text expected for it, and one parameterized test compares
// the two. Rows start from base(), and with() lets a row overwrite the fields it is about, so
// changing a value in base() also changes the text due in rows that leave that field alone.
struct status_case {
  // Becomes the suffix of the test's name, so it must be unique among the rows and hold only
  // letters, digits and underscores.
  std::string name;
  status_line_state state;
  std::string text;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// status_case; without it a failure would print the row's raw bytes.
void PrintTo(const status_case& c, std::ostream* out) {
  *out << c.name;
}

// Leaves the pointer fields as the type initialises them; rows that expect no pointer part rely on
// that.
status_line_state base() {
  status_line_state s;
  s.file_name = "/skies/pano.hdr";
  s.width = 8192;
  s.height = 4096;
  s.format = "Radiance";
  s.mode = 2;
  s.view_width = 800;
  s.focal_length = 400.0f;
  s.yaw = 12.0f;
  s.pitch = -5.0f;
  s.brightness_steps = 1;
  return s;
}

// Each call changes its own fresh state, so no row can affect another.
template <typename change>
status_line_state with(change c) {
  status_line_state s = base();
  c(s);
  return s;
}

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

class status_line_text_of : public ::testing::TestWithParam<status_case> {};

TEST_P(status_line_text_of, the_state) {
  EXPECT_EQ(status_line_text(GetParam().state), GetParam().text);
}

// 2 atan(400 / 400) is 90 degrees; 2 atan(320 / 480) is 67.38 degrees; 2 atan(500 / 400) is
// 102.68 degrees.
INSTANTIATE_TEST_SUITE_P(
    states, status_line_text_of,
    ::testing::Values(
        status_case{"panorama_brighter_once", base(),
                    "pano.hdr · 8192 × 4096 Radiance · panorama · 90.0° · yaw 12.0° pitch -5.0° "
                    "· ×2"},
        status_case{"with_the_pointer", with([](status_line_state& s) {
                      s.pointer_on_view = true;
                      // Values keep four significant digits, not four decimals: 0.567812 gives
                      // 0.5678 and 12.3456 gives 12.35.
                      s.pointer = {1234, 567, 1.23449, 0.567812, 12.3456, 1.234049};
                    }),
                    "pano.hdr · 8192 × 4096 Radiance · panorama · 90.0° · yaw 12.0° pitch -5.0° "
                    "· ×2  |  (1234, 567) R 1.234 G 0.5678 B 12.35 L 1.234"},
        status_case{"pointer_on_large_small_and_broken_values", with([](status_line_state& s) {
                      s.pointer_on_view = true;
                      // Exponents of 5 and -5 fall outside the range written plainly with four
                      // digits, hence 1.235e+05 and 1.235e-05.
                      s.pointer = {0, 4095, 123456.0, 0.0000123456, nan, inf};
                    }),
                    "pano.hdr · 8192 × 4096 Radiance · panorama · 90.0° · yaw 12.0° pitch -5.0° "
                    "· ×2  |  (0, 4095) R 1.235e+05 G 1.235e-05 B nan L inf"},
        status_case{"light_probe_darker_three_times", with([](status_line_state& s) {
                      s.file_name = "probe.exr";
                      s.format = "OpenEXR";
                      s.width = s.height = 1000;
                      s.mode = 1;
                      s.view_width = 640;
                      s.focal_length = 480.0f;
                      // Beyond a full turn, yet expected unwrapped.
                      s.yaw = -372.5f;
                      s.pitch = 0.04f;
                      // 2 to the power -3 is 0.125.
                      s.brightness_steps = -3;
                    }),
                    "probe.exr · 1000 × 1000 OpenEXR · light probe · 67.4° · yaw -372.5° pitch "
                    "0.0° · ×0.125"},
        status_case{"whole_picture_many_steps_small_negative_pitch", with([](status_line_state& s) {
                      s.mode = 0;
                      s.view_width = 1000;
                      s.yaw = 0.0f;
                      // Rounds to zero at one decimal, and the text must then drop the minus sign.
                      s.pitch = -0.04f;
                      // 2 to the power 14 is 16384, five digits, so it appears as 1.638e+04.
                      s.brightness_steps = 14;
                    }),
                    "pano.hdr · 8192 × 4096 Radiance · whole picture · 102.7° · yaw 0.0° pitch "
                    "0.0° · ×1.638e+04"},
        status_case{"name_with_control_characters_and_no_folder", with([](status_line_state& s) {
                      // The newline and the escape character each become one question mark; the
                      // octal escape ends after three digits, so the c is an ordinary letter.
                      s.file_name = "two\nlines\033c.png";
                      s.format = "PNG";
                      s.brightness_steps = 0;
                    }),
                    "two?lines?c.png · 8192 × 4096 PNG · panorama · 90.0° · yaw 12.0° pitch "
                    "-5.0° · ×1"}),
    [](const ::testing::TestParamInfo<status_case>& row) { return row.param.name; });

}  // namespace
