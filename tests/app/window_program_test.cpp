// The program's window under a private Xvfb, as a user meets it: the place and size it keeps
// from one run to the next, and a FIFO in place of the file that keeps them; a view too large
// for the screen shown whole in a window that fits, the mouse's drags and wheel notches
// changing the view exactly as the matching keys do, and a view shown pixel for pixel with a
// device pixel ratio of 2.
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/area_average.h"
#include "tests/support/child_environment.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/straight_view.h"
#include "tests/support/view_pixels.h"
#include "tests/support/x_connection.h"
#include "tests/support/xvfb.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const char* const program = GLOWPEEK_BINARY;
const char* const sample = GLOWPEEK_SAMPLE;

// The program on the sample with a view of width x height, and what the test asks of its window.
class viewer_run {
 public:
  viewer_run(const std::string& display, int width, int height,
             const std::vector<std::string>& overrides = {},
             child_process::standard_error err = child_process::standard_error::inherited)
      : environment_(child_environment(display, overrides)),
        process_(
            program,
            {program, sample, "width", std::to_string(width), "height", std::to_string(height)},
            environment_, child_process::standard_output::inherited, err),
        x_(display) {}

  x_connection& x() { return x_; }
  child_process& process() { return process_; }

  xcb_window_t window() {
    if (window_ == 0) window_ = x_.find_window("Vorudoviru");
    return window_;
  }

  // Whether the window shows view pixel for pixel now; where, in found.
  bool shows(const std::vector<std::uint32_t>& view, int width, int height,
             std::pair<int, int>* found = nullptr) {
    if (window() == 0) return false;
    int shot_width = 0, shot_height = 0;
    const std::vector<std::uint32_t> shot = x_.screenshot(window_, &shot_width, &shot_height);
    const auto at = find_view(shot, shot_width, shot_height, view, width, height);
    if (at && found != nullptr) *found = *at;
    return at.has_value();
  }

  bool xdotool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "xdotool");
    return child_process("xdotool", arguments, environment_).wait(10s) == 0;
  }

  // Closes the window with its close gadget; the program's exit status.
  int close() {
    x_.send_delete_window(window());
    return process_.wait(20s);
  }

 private:
  std::vector<std::string> environment_;
  child_process process_;
  x_connection x_;
  xcb_window_t window_ = 0;
};

struct window_geometry {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const window_geometry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const window_geometry& g) {
  return out << g.width << "x" << g.height << " at " << g.x << "," << g.y;
}

window_geometry geometry_of(viewer_run& run) {
  window_geometry g;
  run.x().geometry(run.window(), &g.x, &g.y, &g.width, &g.height);
  return g;
}

TEST(window_program, opens_where_the_last_run_left_its_window_and_at_that_size) {
  const straight_picture shown = displayed_picture(sample);
  ASSERT_GT(shown.width, 0) << "the loader gave no picture";
  const std::vector<std::uint32_t> view = straight_view(shown, straight_camera{}, 160, 120);
  const scratch_folder settings("glowpeek_window_place");
  xvfb server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  const std::vector<std::string> overrides = {"XDG_CONFIG_HOME=" + settings.path()};

  const window_geometry moved{200, 150, 400, 300};
  {
    viewer_run first(server.display(), 160, 120, overrides);
    ASSERT_TRUE(eventually([&] { return first.shows(view, 160, 120); })) << "no start view";
    const std::string id = std::to_string(first.window());
    ASSERT_TRUE(first.xdotool({"windowmove", id, "200", "150"}));
    ASSERT_TRUE(first.xdotool({"windowsize", id, "400", "300"}));
    ASSERT_TRUE(eventually([&] { return geometry_of(first) == moved; }))
        << "the window is " << geometry_of(first);
    EXPECT_EQ(first.close(), 0);
  }
  EXPECT_TRUE(fs::exists(settings.path() + "/Glowpeek.conf"));

  viewer_run second(server.display(), 160, 120, overrides);
  ASSERT_TRUE(eventually([&] { return second.window() != 0; })) << "no second window";
  // The window shows up at once where it was, not moved there afterwards.
  EXPECT_EQ(geometry_of(second), moved);
  EXPECT_EQ(second.close(), 0);
}

TEST(window_program, a_fifo_as_the_settings_file_neither_holds_up_the_start_nor_is_written) {
  const straight_picture shown = displayed_picture(sample);
  ASSERT_GT(shown.width, 0) << "the loader gave no picture";
  const std::vector<std::uint32_t> view = straight_view(shown, straight_camera{}, 160, 120);
  const scratch_folder settings("settings_fifo");
  const std::string fifo = settings.path() + "/Glowpeek.conf";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  xvfb server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";

  viewer_run run(server.display(), 160, 120, {"XDG_CONFIG_HOME=" + settings.path()},
                 child_process::standard_error::captured);
  ASSERT_TRUE(eventually([&] { return run.shows(view, 160, 120); })) << "no start view";
  // A place of its own, which the window would keep.
  ASSERT_TRUE(run.xdotool({"windowmove", std::to_string(run.window()), "120", "90"}));
  EXPECT_TRUE(eventually([&] {
    const window_geometry g = geometry_of(run);
    return g.x == 120 && g.y == 90;
  }));
  EXPECT_EQ(run.close(), 0);
  // The one line about the settings file, among whatever Qt says.
  std::vector<std::string> about_settings;
  std::istringstream told(run.process().error_output());
  for (std::string line; std::getline(told, line);)
    if (line.find("settings") != std::string::npos) about_settings.push_back(line);
  EXPECT_EQ(about_settings,
            std::vector<std::string>{"glowpeek: settings: " + fifo + " is not a regular file"});
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(std::distance(fs::directory_iterator(settings.path()), fs::directory_iterator()), 1)
      << "something was left beside the FIFO";
}

// The largest difference of a channel between the shot's rectangle at (left, top) and
// expected, dest_width x dest_height pixels of three channels.
double largest_difference(const std::vector<std::uint32_t>& shot, int shot_width, int left, int top,
                          const std::vector<double>& expected, int dest_width, int dest_height) {
  double largest = 0;
  for (int y = 0; y < dest_height; ++y)
    for (int x = 0; x < dest_width; ++x)
      for (int k = 0; k < 3; ++k) {
        const std::uint32_t pixel = shot[static_cast<std::size_t>(top + y) * shot_width + left + x];
        largest = std::max(
            largest, std::abs(static_cast<double>(pixel >> (16 - 8 * k) & 0xFF) -
                              expected[(static_cast<std::size_t>(y) * dest_width + x) * 3 + k]));
      }
  return largest;
}

TEST(window_program, shows_a_view_too_large_for_the_screen_whole_in_a_window_that_fits) {
  constexpr int view_width = 1024, view_height = 512;
  const straight_picture shown = displayed_picture(sample);
  ASSERT_GT(shown.width, 0) << "the loader gave no picture";
  const std::vector<std::uint32_t> view =
      straight_view(shown, straight_camera{}, view_width, view_height);
  xvfb server("800x600x24");
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  viewer_run run(server.display(), view_width, view_height);

  // The window fills the screen's width; the view's rectangle keeps the view's shape, with the
  // same margin on the left, the right and below it (the text line is above). Which margin
  // that is, is the layout's business: every one that could be is tried.
  constexpr double tolerance = 3.0;  // Qt's fixed-point scaler against the exact average
  std::vector<std::optional<std::vector<double>>> expected(16);
  int shot_width = 0, shot_height = 0, margin = -1;
  std::vector<std::uint32_t> shot;
  double best = 1e9;
  const bool seen = eventually([&] {
    if (run.window() == 0) return false;
    shot = run.x().screenshot(run.window(), &shot_width, &shot_height);
    if (shot_width != 800) return false;
    for (int m = 1; m < 16; ++m) {
      const int width = shot_width - 2 * m,
                height = (width * view_height + view_width / 2) / view_width;
      const int top = shot_height - m - height;
      if (top < 0) continue;
      if (!expected[static_cast<std::size_t>(m)])
        expected[static_cast<std::size_t>(m)] =
            area_average(view, view_width, view_height, width, height);
      const double difference = largest_difference(
          shot, shot_width, m, top, *expected[static_cast<std::size_t>(m)], width, height);
      if (difference < best) best = difference;
      if (difference <= tolerance) {
        margin = m;
        return true;
      }
    }
    return false;
  });
  ASSERT_TRUE(seen) << "the " << shot_width << "x" << shot_height
                    << " window never showed the whole view shrunk; closest by " << best;
  EXPECT_LE(shot_height, 600);

  // Not a crop: the view's own top left pixels are not what the rectangle shows.
  const int width = shot_width - 2 * margin, height = width * view_height / view_width;
  std::vector<double> crop(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int k = 0; k < 3; ++k)
        crop[(static_cast<std::size_t>(y) * width + x) * 3 + k] =
            view[static_cast<std::size_t>(y) * view_width + x] >> (16 - 8 * k) & 0xFF;
  EXPECT_GT(largest_difference(shot, shot_width, margin, shot_height - margin - height, crop, width,
                               height),
            10 * tolerance);
  EXPECT_EQ(run.close(), 0);
}

// One step of the view: what the mouse does in one run and the keys in another, and the
// camera after it.
struct view_step {
  std::vector<std::vector<std::string>> mouse;
  std::vector<std::string> keys;
  std::function<void(straight_camera&)> effect;
};

TEST(window_program, a_drag_and_the_wheel_change_the_view_exactly_as_the_matching_keys_do) {
  constexpr int view_width = 160, view_height = 120;
  const straight_picture shown = displayed_picture(sample);
  ASSERT_GT(shown.width, 0) << "the loader gave no picture";
  auto zoom = [](float focal, bool narrower) {
    return static_cast<float>(narrower ? static_cast<double>(focal) * 1.2
                                       : static_cast<double>(focal) / 1.2);
  };
  // The picture follows the pointer: 20 pixels right are two lefts (4 to spare), 12 down one
  // up (4 to spare); a notch away is X, two towards are two Z.
  const std::vector<view_step> steps = {
      {{{"mousedown", "1"},
        {"mousemove_relative", "5", "0"},
        {"mousemove_relative", "5", "0"},
        {"mousemove_relative", "5", "0"},
        {"mousemove_relative", "5", "0"}},
       {"Left", "Left"},
       [](straight_camera& c) { c.yaw = c.yaw + 5.0f + 5.0f; }},
      {{{"mousemove_relative", "0", "6"}, {"mousemove_relative", "0", "6"}, {"mouseup", "1"}},
       {"Up"},
       [](straight_camera& c) { c.pitch = c.pitch - 5.0f; }},
      {{{"click", "4"}},
       {"x"},
       [&](straight_camera& c) { c.focal_length = zoom(c.focal_length, true); }},
      {{{"click", "5"}, {"click", "5"}},
       {"z", "z"},
       [&](straight_camera& c) { c.focal_length = zoom(zoom(c.focal_length, false), false); }},
  };
  straight_camera camera;
  std::vector<std::vector<std::uint32_t>> views;
  for (const view_step& step : steps) {
    step.effect(camera);
    views.push_back(straight_view(shown, camera, view_width, view_height));
  }
  const std::vector<std::uint32_t> start =
      straight_view(shown, straight_camera{}, view_width, view_height);

  xvfb server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  // The window's pixels where the view is, after each step of one run.
  auto run_steps = [&](bool by_mouse) {
    std::vector<std::vector<std::uint32_t>> shots;
    viewer_run run(server.display(), view_width, view_height);
    std::pair<int, int> at;
    EXPECT_TRUE(eventually([&] { return run.shows(start, view_width, view_height, &at); }))
        << "no start view";
    EXPECT_TRUE(eventually([&] { return run.x().has_focus(run.window()); })) << "no keys";
    const std::string id = std::to_string(run.window());
    // The pointer on the middle of the view.
    EXPECT_TRUE(run.xdotool({"mousemove", "--window", id, std::to_string(at.first + view_width / 2),
                             std::to_string(at.second + view_height / 2)}));
    for (std::size_t i = 0; i < steps.size(); ++i) {
      if (by_mouse)
        for (const auto& action : steps[i].mouse) EXPECT_TRUE(run.xdotool(action));
      else
        for (const std::string& key : steps[i].keys) EXPECT_TRUE(run.xdotool({"key", key}));
      std::pair<int, int> now;
      EXPECT_TRUE(eventually([&] { return run.shows(views[i], view_width, view_height, &now); }))
          << (by_mouse ? "mouse" : "keys") << ": no view after step " << i;
      int width = 0, height = 0;
      const std::vector<std::uint32_t> shot = run.x().screenshot(run.window(), &width, &height);
      std::vector<std::uint32_t> region;
      for (int y = 0; y < view_height && !shot.empty(); ++y)
        for (int x = 0; x < view_width; ++x)
          region.push_back(shot[static_cast<std::size_t>(now.second + y) * width + now.first + x]);
      shots.push_back(region);
    }
    EXPECT_EQ(run.close(), 0);
    return shots;
  };
  const auto by_mouse = run_steps(true);
  const auto by_keys = run_steps(false);
  ASSERT_EQ(by_mouse.size(), by_keys.size());
  for (std::size_t i = 0; i < by_mouse.size(); ++i)
    EXPECT_TRUE(by_mouse[i] == by_keys[i]) << "the views after step " << i << " differ";
}

TEST(window_program, shows_the_view_one_view_pixel_to_one_device_pixel_at_a_ratio_of_2) {
  // Wide enough for the text line, whose font doubles in device pixels, and odd in both ways:
  // a whole number of device pixels that no whole number of Qt's pixels makes.
  constexpr int view_width = 321, view_height = 241;
  const straight_picture shown = displayed_picture(sample);
  ASSERT_GT(shown.width, 0) << "the loader gave no picture";
  const std::vector<std::uint32_t> view =
      straight_view(shown, straight_camera{}, view_width, view_height);
  xvfb server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  viewer_run run(server.display(), view_width, view_height, {"QT_SCALE_FACTOR=2"});
  std::pair<int, int> at;
  ASSERT_TRUE(eventually([&] { return run.shows(view, view_width, view_height, &at); }))
      << "the view never appeared pixel for pixel";
  // The window is laid out in Qt's pixels, each two device pixels: it is twice as large as a
  // window of whole Qt pixels, and the view starts on an even device pixel.
  const window_geometry g = geometry_of(run);
  EXPECT_EQ(g.width % 2, 0);
  EXPECT_EQ(g.height % 2, 0);
  EXPECT_EQ(at.first % 2, 0);
  EXPECT_GT(g.width, view_width);
  EXPECT_EQ(run.close(), 0);
}

}  // namespace
