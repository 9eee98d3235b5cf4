// The overlay keys through the display area's input handling: the help closed by any key press
// that then does nothing else, I toggling its panel, B turning the camera or marking the pixel;
// and the help naming every key that the key tables act on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/ui/key_window.h"
#include "ui/handle_input.h"
#include "ui/help_text.h"
#include "ui/overlay_colours.h"
#include "ui/overlays.h"
#include "view/loaded_statistics.h"

namespace {

class overlay_keys : public key_window {
 protected:
  void TearDown() override {
    drop_overlays();
    loaded_statistics = {};
    key_window::TearDown();
  }
};

TEST_F(overlay_keys, any_key_press_closes_the_help_and_does_nothing_else) {
  for (const std::uint16_t opening : {std::uint16_t{0x25}, std::uint16_t{0x50}}) {  // H, F1
    SCOPED_TRACE(opening);
    yaw = 0.0f;
    handle(opening);
    ASSERT_TRUE(overlays_shown().help);
    // Its own release, and the wheel, which is no key, leave it open; the wheel zooms.
    handle(opening | IECODE_UP_PREFIX);
    EXPECT_TRUE(overlays_shown().help);
    const float focal = focal_length;
    handle(NM_WHEEL_UP);
    EXPECT_TRUE(overlays_shown().help);
    EXPECT_GT(focal_length, focal);
    // Cursor left closes it without turning the camera; the next press turns it.
    redraw_needed = 0;
    handle(0x4F);
    EXPECT_FALSE(overlays_shown().help);
    EXPECT_EQ(yaw, 0.0f);
    EXPECT_EQ(redraw_needed, 0);
    handle(0x4F);
    EXPECT_EQ(yaw, 5.0f);
  }
  // A key of the overlays closes it too, and does not act: H does not open it again.
  handle(0x25);
  handle(0x25);
  EXPECT_FALSE(overlays_shown().help);
  // Every message went on to the superclass.
  EXPECT_EQ(key_window_support::codes_at_super.size(), 12u);
}

TEST_F(overlay_keys, i_shows_and_hides_the_statistics_panel) {
  handle(0x17);
  EXPECT_TRUE(overlays_shown().statistics);
  handle(0x17 | IECODE_UP_PREFIX);
  EXPECT_TRUE(overlays_shown().statistics);
  handle(0x17);
  EXPECT_FALSE(overlays_shown().statistics);
}

TEST_F(overlay_keys, b_turns_the_camera_in_the_camera_modes_and_marks_in_mode_0) {
  make_picture(64, 32, [](int, int) { return color{0.1f, 0.1f, 0.1f}; });
  loaded_statistics.luminance_max_x = 40;
  loaded_statistics.luminance_max_y = 16;
  render_mode = 2;
  redraw_needed = 0;
  handle(0x35);
  // Column 40 of 64 lies (40 - 16) / 64 of a turn to the right of the start's column 16; row 16
  // is the horizon.
  EXPECT_NEAR(yaw, -135.0f, 1e-3);
  EXPECT_NEAR(pitch, 0.0f, 1e-3);
  EXPECT_EQ(redraw_needed, 1);
  EXPECT_FALSE(overlays_shown().brightest);

  render_mode = 0;
  redraw_needed = 0;
  const float yaw_before = yaw;
  handle(0x35);
  EXPECT_TRUE(overlays_shown().brightest);
  EXPECT_EQ(yaw, yaw_before);
  EXPECT_EQ(redraw_needed, 0);
  // The mark goes with the mode.
  render_mode = 1;
  refresh_overlays();
  EXPECT_FALSE(overlays_shown().brightest);
}

TEST_F(overlay_keys, b_without_a_brightest_pixel_does_nothing) {
  make_picture(4, 2, [](int, int) { return color{}; });
  loaded_statistics.luminance_max_x = -1;
  loaded_statistics.luminance_max_y = -1;
  for (const int mode : {0, 1, 2}) {
    render_mode = mode;
    redraw_needed = 0;
    handle(0x35);
    EXPECT_EQ(yaw, 0.0f);
    EXPECT_EQ(pitch, 0.0f);
    EXPECT_EQ(redraw_needed, 0);
    EXPECT_FALSE(overlays_shown().brightest);
  }
}

// The key tables are the source of truth: a key added to them and not to the help fails here.
TEST(help_text, names_every_key_of_the_key_tables_and_both_marker_colours) {
  const std::vector<std::string> lines = help_lines();
  auto shown = [&](const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.find(text) != std::string::npos;
    });
  };
  for (const std::uint16_t code : handled_key_codes()) {
    const auto row = std::find_if(help_rows().begin(), help_rows().end(), [&](const help_row& r) {
      return std::find(r.codes.begin(), r.codes.end(), code) != r.codes.end();
    });
    ASSERT_NE(row, help_rows().end()) << "no help for raw key 0x" << std::hex << code;
    EXPECT_TRUE(shown(row->keys)) << row->keys;
    EXPECT_TRUE(shown(row->action)) << row->action;
  }
  EXPECT_TRUE(shown(clipped_mark_name));
  EXPECT_TRUE(shown(broken_mark_name));
  // And the mouse.
  EXPECT_TRUE(shown("drag"));
  EXPECT_TRUE(shown("wheel"));
}

}  // namespace
