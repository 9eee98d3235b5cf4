// What the whole program draws over its view under a private Xvfb, with real key presses
// (xdotool): B turning the camera onto a lone bright spot in both camera modes, F's clipping
// markers on the screen but not in a saved file, and the statistics panel (I) and the help (H,
// F1) shown and hidden again.
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/app/picture_files.h"
#include "tests/support/byte_file.h"
#include "tests/support/child_environment.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/program_title.h"
#include "tests/support/saved_view.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/straight_view.h"
#include "tests/support/view_pixels.h"
#include "tests/support/x_connection.h"
#include "tests/support/xvfb.h"

namespace {

using namespace std::chrono_literals;

const char* const program = GLOWPEEK_BINARY;

constexpr int view_width = 160;
constexpr int view_height = 120;

// A picture of width x height, black but for what fill puts in.
straight_picture black_picture(int width, int height) {
  straight_picture p;
  p.width = width;
  p.height = height;
  p.rgb.assign(static_cast<std::size_t>(width) * height * 3, 0.0f);
  return p;
}

void put(straight_picture& p, int x, int y, float red, float green, float blue) {
  float* at = p.rgb.data() + (static_cast<std::size_t>(y) * p.width + x) * 3;
  at[0] = red;
  at[1] = green;
  at[2] = blue;
}

// The program on a picture file with a view of view_width x view_height, and what the test asks
// of its window.
class overlay_run {
 public:
  overlay_run(const xvfb& server, const std::string& file)
      : environment_(child_environment(server.display())),
        process_(program,
                 {program, file, "width", std::to_string(view_width), "height",
                  std::to_string(view_height)},
                 environment_),
        x_(server.display()),
        title_(program_title(file)) {}

  x_connection& x() { return x_; }
  const std::vector<std::string>& environment() const { return environment_; }

  xcb_window_t window() {
    if (window_ == 0) window_ = x_.find_window(title_.c_str());
    return window_;
  }

  // Waits for the window to show view (0xRRGGBB, view_width x view_height) pixel for pixel and
  // to have the keys; where the view sits, in at.
  bool shows_with_keys(const std::vector<std::uint32_t>& view) {
    return eventually([&] {
             if (window() == 0) return false;
             int width = 0, height = 0;
             const std::vector<std::uint32_t> shot = x_.screenshot(window_, &width, &height);
             const auto found = find_view(shot, width, height, view, view_width, view_height);
             if (found) at_ = *found;
             return found.has_value();
           }) &&
           eventually([&] { return x_.has_focus(window()); });
  }

  // The window's pixels where the view was found, row by row.
  std::vector<std::uint32_t> view_region() {
    int width = 0, height = 0;
    const std::vector<std::uint32_t> shot = x_.screenshot(window(), &width, &height);
    std::vector<std::uint32_t> region;
    if (shot.empty() || at_.first + view_width > width || at_.second + view_height > height)
      return region;
    for (int y = 0; y < view_height; ++y)
      for (int x = 0; x < view_width; ++x)
        region.push_back(shot[static_cast<std::size_t>(at_.second + y) * width + at_.first + x]);
    return region;
  }

  std::uint32_t view_centre() {
    const std::vector<std::uint32_t> region = view_region();
    if (region.empty()) return 0xFFFFFFFFu;
    return region[static_cast<std::size_t>(view_height / 2) * view_width + view_width / 2];
  }

  bool key(const std::string& name) {
    return child_process("xdotool", {"xdotool", "key", name}, environment_).wait(10s) == 0;
  }

  int close() {
    x_.send_delete_window(window());
    return process_.wait(20s);
  }

 private:
  std::vector<std::string> environment_;
  child_process process_;
  x_connection x_;
  std::string title_;
  xcb_window_t window_ = 0;
  std::pair<int, int> at_{0, 0};
};

// A channel of the shown colour within one step of the expected byte: the sample at the spot's
// centre comes out of a single-precision lookup a hair off the whole coordinates, which can take
// a truncated byte one lower.
bool near_colour(std::uint32_t shown, std::uint32_t expected) {
  for (int shift : {0, 8, 16}) {
    const int a = static_cast<int>((shown >> shift) & 0xFF);
    const int b = static_cast<int>((expected >> shift) & 0xFF);
    if (std::abs(a - b) > 1) return false;
  }
  return true;
}

std::string hex(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%06X", v);
  return text;
}

struct spot_case {
  const char* name;
  int width, height;  // 2:1 opens as a panorama, else as a probe
  int x, y;
  int mode;
};

void PrintTo(const spot_case& c, std::ostream* out) {
  *out << c.name;
}

class bright_spot : public ::testing::TestWithParam<spot_case> {};

// The spot's colour shows below 255 in every channel, so that a view centre beside the spot's
// centre, which blends in the dim pixels around it, shows less.
TEST_P(bright_spot, b_puts_it_at_the_centre_of_the_view) {
  const spot_case& c = GetParam();
  const scratch_folder folder("overlay_spot");
  const std::string file = folder.file("spot.pfm");
  // A dim gradient, so that the start view can be told apart from an empty window.
  straight_picture p = black_picture(c.width, c.height);
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x)
      put(p, x, y, 0.01f + 0.001f * static_cast<float>(x), 0.02f,
          0.01f + 0.002f * static_cast<float>(y));
  put(p, c.x, c.y, 1.1f, 0.45f, 0.2f);
  write_bytes(file, pfm_file(p));
  const straight_picture shown = displayed_picture(file.c_str());
  ASSERT_EQ(shown.width, c.width) << "the loader gave no picture";
  const std::size_t spot = (static_cast<std::size_t>(c.y) * c.width + c.x) * 3;
  const std::uint32_t spot_colour = display_byte(shown.rgb[spot]) << 16 |
                                    display_byte(shown.rgb[spot + 1]) << 8 |
                                    display_byte(shown.rgb[spot + 2]);
  ASSERT_LT(spot_colour >> 16, 255u);
  straight_camera start;
  start.mode = c.mode;

  xvfb server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  overlay_run run(server, file);
  ASSERT_TRUE(run.shows_with_keys(straight_view(shown, start, view_width, view_height)))
      << "no start view in mode " << c.mode;
  ASSERT_NE(run.view_centre(), spot_colour) << "the spot is at the centre before B";
  ASSERT_TRUE(run.key("b"));
  EXPECT_TRUE(eventually([&] { return near_colour(run.view_centre(), spot_colour); }))
      << "the centre shows " << hex(run.view_centre()) << ", not the spot's " << hex(spot_colour);
  EXPECT_EQ(run.close(), 0);
}

INSTANTIATE_TEST_SUITE_P(modes, bright_spot,
                         ::testing::Values(spot_case{"panorama", 64, 32, 45, 11, 2},
                                           spot_case{"probe", 64, 64, 20, 44, 1}),
                         [](const ::testing::TestParamInfo<spot_case>& row) {
                           return std::string(row.param.name);
                         });

// The whole-picture mode's view, straight: view pixel (x, y) shows the picture pixel at the
// truncated sums of width / view_width and height / view_height from 0.
std::vector<std::uint32_t> stretched_view(const straight_picture& p) {
  const float sx = static_cast<float>(p.width) / view_width;
  const float sy = static_cast<float>(p.height) / view_height;
  std::vector<std::uint32_t> view;
  float fy = 0.0f;
  for (int y = 0; y < view_height; ++y, fy = fy + sy) {
    float fx = 0.0f;
    for (int x = 0; x < view_width; ++x, fx = fx + sx) {
      const float* c = p.rgb.data() +
                       (static_cast<std::size_t>(fy) * p.width + static_cast<std::size_t>(fx)) * 3;
      view.push_back(display_byte(c[0]) << 16 | display_byte(c[1]) << 8 | display_byte(c[2]));
    }
  }
  return view;
}

// In the whole-picture mode B draws a ring around the spot's pixels and leaves them to be seen.
TEST(bright_spot_mode_0, b_rings_it) {
  const scratch_folder folder("overlay_ring");
  const std::string file = folder.file("spot.pfm");
  straight_picture p = black_picture(64, 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) put(p, x, y, 0.1f, 0.15f, 0.2f);
  // 160 / 64 = 2.5 view columns and 120 / 32 = 3.75 view rows a picture pixel: the spot at
  // (30, 16) shows in columns 75 to 77 and rows 60 to 63.
  put(p, 30, 16, 1.1f, 0.45f, 0.2f);
  write_bytes(file, pfm_file(p));
  const straight_picture shown = displayed_picture(file.c_str());
  ASSERT_EQ(shown.width, 64) << "the loader gave no picture";
  const std::vector<std::uint32_t> whole = stretched_view(shown);

  xvfb server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  overlay_run run(server, file);
  ASSERT_TRUE(run.shows_with_keys(
      straight_view(shown, straight_camera{0, 0, 400, 2}, view_width, view_height)))
      << "no start view";
  ASSERT_TRUE(run.key("space"));
  ASSERT_TRUE(run.shows_with_keys(whole)) << "no whole-picture view";
  ASSERT_TRUE(run.key("b"));
  std::vector<std::uint32_t> ringed;
  EXPECT_TRUE(eventually([&] {
    ringed = run.view_region();
    return ringed.size() == whole.size() && ringed != whole;
  })) << "B draws nothing";
  ASSERT_EQ(ringed.size(), whole.size());
  auto at = [](int x, int y) { return static_cast<std::size_t>(y) * view_width + x; };
  // The spot's own pixels are as they were; the ring passes a few pixels left and right of them,
  // on the spot's middle row, and stays near it.
  for (int y = 60; y <= 63; ++y)
    for (int x = 75; x <= 77; ++x) EXPECT_EQ(ringed[at(x, y)], whole[at(x, y)]) << x << ", " << y;
  EXPECT_NE(ringed[at(71, 62)], whole[at(71, 62)]);
  EXPECT_NE(ringed[at(82, 62)], whole[at(82, 62)]);
  for (int y = 0; y < view_height; ++y) {
    for (int x = 0; x < view_width; ++x) {
      if (std::abs(x - 76) > 12 || std::abs(y - 62) > 12) {
        EXPECT_EQ(ringed[at(x, y)], whole[at(x, y)]) << x << ", " << y;
      }
    }
  }
  EXPECT_EQ(run.close(), 0);
}

constexpr std::uint32_t magenta = 0xFF00FF, cyan = 0x00FFFF;

bool has_channel(std::uint32_t pixel, std::uint32_t byte) {
  return ((pixel >> 16) & 0xFF) == byte || ((pixel >> 8) & 0xFF) == byte || (pixel & 0xFF) == byte;
}

TEST(clipping_markers, f_shows_them_on_the_screen_and_a_save_holds_none) {
  // A panorama with a band that clips, a band of NaN and a band of a negative channel, over
  // values that show between 0 and 255.
  const scratch_folder folder("overlay_clipping");
  const std::string file = folder.file("bands.pfm");
  // The view's 160 pixels at a focal length of 400 span 22.6 degrees: 16 columns of a 256-column
  // panorama, around column 64 at the start.
  straight_picture p = black_picture(256, 128);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (int y = 0; y < 128; ++y) {
    for (int x = 0; x < 256; ++x) {
      put(p, x, y, 0.2f + 0.01f * static_cast<float>(x % 50), 0.3f,
          0.1f + 0.005f * static_cast<float>(y));
      if (x >= 58 && x <= 59) put(p, x, y, 5.0f, 0.3f, 0.2f);
      if (x >= 63 && x <= 64) put(p, x, y, 0.3f, nan, 0.2f);
      if (x >= 68 && x <= 69) put(p, x, y, 0.3f, 0.3f, -1.0f);
    }
  }
  write_bytes(file, pfm_file(p));
  const straight_picture shown = displayed_picture(file.c_str());
  ASSERT_EQ(shown.width, 256) << "the loader gave no picture";
  const std::vector<std::uint32_t> view =
      straight_view(shown, straight_camera{0, 0, 400, 2}, view_width, view_height);

  xvfb server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  overlay_run run(server, file);
  ASSERT_TRUE(run.shows_with_keys(view)) << "no start view";
  ASSERT_TRUE(run.key("f"));

  // Every pixel that shows a 255 is marked, and so are some that show a NaN or a negative value
  // (which the screen shows as 0) and no others; the rest is the view as it was. After a turn,
  // the markers are those of the new view.
  const std::vector<std::uint32_t> turned =
      straight_view(shown, straight_camera{5, 0, 400, 2}, view_width, view_height);
  std::vector<std::uint32_t> marked;
  for (const std::vector<std::uint32_t>* now : {&view, &turned}) {
    if (now == &turned) {
      ASSERT_TRUE(run.key("Left"));
    }
    int clipped = 0, broken = 0, wrong = 0;
    EXPECT_TRUE(eventually([&] {
      marked = run.view_region();
      if (marked.size() != now->size()) return false;
      clipped = broken = wrong = 0;
      for (std::size_t i = 0; i < now->size(); ++i) {
        const std::uint32_t plain = (*now)[i];
        if (marked[i] == magenta && has_channel(plain, 255))
          ++clipped;
        else if (marked[i] == cyan && has_channel(plain, 0))
          ++broken;
        else if (marked[i] != plain || has_channel(plain, 255))
          ++wrong;
      }
      return clipped > 0 && broken > 0 && wrong == 0;
    })) << (now == &view ? "the start view: " : "the turned view: ")
        << clipped << " clipped, " << broken << " NaN or negative, " << wrong
        << " pixels neither the view's own nor marked";
  }

  // The save is the view, without a marker.
  const std::string target = folder.file("saved.png");
  ASSERT_TRUE(save_through_requester(run.x(), run.environment(), target)) << "nothing saved";
  int width = 0, height = 0;
  std::vector<std::uint32_t> saved;
  ASSERT_TRUE(read_rgb_png(target, &width, &height, &saved));
  EXPECT_TRUE(saved == turned) << "the saved file is not the view as rendered";

  // The markers are still on the screen after the save, and F takes them away.
  ASSERT_TRUE(eventually([&] { return run.x().has_focus(run.window()); }));
  EXPECT_TRUE(eventually([&] { return run.view_region() == marked; })) << "the markers went";
  ASSERT_TRUE(run.key("f"));
  EXPECT_TRUE(eventually([&] { return run.view_region() == turned; })) << "the markers stay";
  EXPECT_EQ(run.close(), 0);
}

// Each panel changes what the view shows and goes again with its closing key, leaving the view
// exactly as before: I a second time, any key for the help (which then does nothing else).
TEST(panels, show_over_the_view_and_go_again) {
  const scratch_folder folder("overlay_panels");
  const std::string file = folder.file("panorama.pfm");
  straight_picture p = black_picture(64, 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x)
      put(p, x, y, 0.05f * static_cast<float>(x % 7), 0.6f, 0.03f * static_cast<float>(y % 11));
  write_bytes(file, pfm_file(p));
  const straight_picture shown = displayed_picture(file.c_str());
  ASSERT_EQ(shown.width, 64) << "the loader gave no picture";
  const std::vector<std::uint32_t> view =
      straight_view(shown, straight_camera{0, 0, 400, 2}, view_width, view_height);

  xvfb server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  overlay_run run(server, file);
  ASSERT_TRUE(run.shows_with_keys(view)) << "no start view";
  struct press {
    const char* show;
    const char* hide;
  };
  for (const press keys : {press{"i", "i"}, press{"h", "Left"}, press{"F1", "space"}}) {
    SCOPED_TRACE(std::string(keys.show) + " then " + keys.hide);
    ASSERT_TRUE(run.key(keys.show));
    EXPECT_TRUE(eventually([&] {
      const std::vector<std::uint32_t> now = run.view_region();
      return now.size() == view.size() && now != view;
    })) << "no panel";
    ASSERT_TRUE(run.key(keys.hide));
    EXPECT_TRUE(eventually([&] { return run.view_region() == view; }))
        << "the panel stays, or the closing key changed the view";
  }
  // The keys that closed the help neither turned the camera nor changed the mode: a turn now
  // shows the view one step to the left of the start.
  ASSERT_TRUE(run.key("Left"));
  EXPECT_TRUE(eventually([&] {
    return run.view_region() ==
           straight_view(shown, straight_camera{5, 0, 400, 2}, view_width, view_height);
  })) << "the view is not one step to the left of the start";
  EXPECT_EQ(run.close(), 0);
}

}  // namespace
