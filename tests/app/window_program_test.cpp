// The program's window under a private Xvfb, as a user meets it: the place and size it keeps
// from one run to the next, and a FIFO in place of the file that keeps them; a view too large
// for the screen shown whole in a window that fits, whatever its size and shape, also under an
// address space limit, the wheel's notches changing the view exactly as the matching keys do,
// and a view shown pixel for pixel with a device pixel ratio of 2.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "picture/rgbe_encoder.h"
#include "tests/support/child_environment.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/program_title.h"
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
    if (window_ == 0) window_ = x_.find_window(program_title(sample).c_str());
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

// A run without a size of its own opens where the last run left its window and at that size; one
// given a size opens at it, in the kept place.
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

  {
    viewer_run second(server.display(), 0, 0, overrides);
    ASSERT_TRUE(eventually([&] { return second.window() != 0; })) << "no second window";
    // The window shows up at once where it was, not moved there afterwards.
    EXPECT_EQ(geometry_of(second), moved);
    EXPECT_EQ(second.close(), 0);
  }

  viewer_run third(server.display(), 160, 120, overrides);
  ASSERT_TRUE(eventually([&] { return third.shows(view, 160, 120); })) << "no third view";
  const window_geometry g = geometry_of(third);
  EXPECT_EQ(std::pair(g.x, g.y), std::pair(moved.x, moved.y));
  EXPECT_LT(g.width, moved.width);
  EXPECT_EQ(third.close(), 0);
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

TEST(window_program, shows_a_view_too_large_for_the_screen_whole_in_a_window_that_fits) {
  constexpr int view_width = 1024, view_height = 512;
  const straight_picture shown = displayed_picture(sample);
  ASSERT_GT(shown.width, 0) << "the loader gave no picture";
  xvfb server("800x600x24");
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  viewer_run run(server.display(), view_width, view_height);

  // The window fills the screen's width; the view's rectangle keeps the view's shape, with the
  // same margin on the left, the right and below it (the text line is above), and the view is
  // rendered anew at that size with the focal length scaled with the width: the whole field of
  // view of the view asked for. Which margin that is, is the layout's business: every one that
  // could be is tried.
  std::vector<std::optional<std::vector<std::uint32_t>>> expected(16);
  int shot_width = 0, shot_height = 0;
  const bool seen = eventually([&] {
    if (run.window() == 0) return false;
    const std::vector<std::uint32_t> shot =
        run.x().screenshot(run.window(), &shot_width, &shot_height);
    if (shot_width != 800) return false;
    for (int m = 1; m < 16; ++m) {
      const int width = shot_width - 2 * m,
                height = (width * view_height + view_width / 2) / view_width;
      if (shot_height - m - height < 0) continue;
      std::optional<std::vector<std::uint32_t>>& fitted = expected[static_cast<std::size_t>(m)];
      if (!fitted) {
        straight_camera camera;
        camera.focal_length =
            camera.focal_length * (static_cast<float>(width) / static_cast<float>(view_width));
        fitted = straight_view(shown, camera, width, height);
      }
      if (find_view(shot, shot_width, shot_height, *fitted, width, height)) return true;
    }
    return false;
  });
  ASSERT_TRUE(seen) << "the " << shot_width << "x" << shot_height
                    << " window never showed the whole view at its size";
  EXPECT_LE(shot_height, 600);
  EXPECT_EQ(run.close(), 0);
}

// A Radiance picture of width x height pixels, all of colour (red, green, blue mantissas and
// the exponent), run-length encoded: a few bytes a row, however large the picture.
void write_one_colour_picture(const std::string& path, int width, int height,
                              const std::array<std::uint8_t, 4>& colour) {
  std::ofstream out(path, std::ios::binary);
  out << "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " << height << " +X " << width << "\n";
  std::vector<std::uint8_t> row;
  append_rgbe_scanline_header(row, static_cast<std::size_t>(width));
  for (std::uint8_t component : colour) {
    const std::vector<std::uint8_t> plane(static_cast<std::size_t>(width), component);
    append_rgbe_plane(row, plane.data(), plane.size());
  }
  for (int y = 0; y < height; ++y)
    out.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size()));
}

// The program with these arguments, started through launcher (such as prlimit) when given,
// with its standard error kept.
class program_run {
 public:
  program_run(const std::string& display, const std::vector<std::string>& arguments,
              const std::vector<std::string>& launcher = {})
      : environment_(child_environment(display)),
        process_(launcher.empty() ? program : launcher.front(), command(arguments, launcher),
                 environment_, child_process::standard_output::captured,
                 child_process::standard_error::captured),
        x_(display),
        title_(program_title(arguments.empty() ? std::string() : arguments.front())) {}

  x_connection& x() { return x_; }
  child_process& process() { return process_; }

  xcb_window_t window() {
    if (window_ == 0) window_ = x_.find_window(title_.c_str());
    return window_;
  }

  window_geometry geometry() {
    window_geometry g;
    x_.geometry(window(), &g.x, &g.y, &g.width, &g.height);
    return g;
  }

  // The window's pixel at (x, y) as 0xRRGGBB; -1 when it cannot be read.
  std::int64_t pixel(int x, int y) {
    int width = 0, height = 0;
    const std::vector<std::uint32_t> shot = x_.screenshot(window(), &width, &height);
    const auto at = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x;
    if (x >= width || y >= height || at >= shot.size()) return -1;
    return shot[at];
  }

  bool key(const std::string& name) {
    return child_process("xdotool", {"xdotool", "key", name}, environment_).wait(10s) == 0;
  }

  int close() {
    x_.send_delete_window(window());
    return process_.wait(60s);
  }

 private:
  static std::vector<std::string> command(const std::vector<std::string>& arguments,
                                          const std::vector<std::string>& launcher) {
    std::vector<std::string> argv = launcher;
    argv.push_back(program);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
  }

  std::vector<std::string> environment_;
  child_process process_;
  x_connection x_;
  std::string title_;
  xcb_window_t window_ = 0;
};

// Whether g lies on the screen of screen_width x screen_height, and fills it in width (wide) or
// in height.
bool fills_the_screen_within_it(const window_geometry& g, int screen_width, int screen_height,
                                bool wide) {
  const bool within = g.x >= 0 && g.y >= 0 && g.width >= 1 && g.height >= 1 &&
                      g.x + g.width <= screen_width && g.y + g.height <= screen_height;
  return within && (wide ? g.width == screen_width : g.height == screen_height);
}

struct screen_fit_case {
  const char* name;
  int width, height;  // of the view; 0: the picture's own, a 16384 x 8192 one
  bool wide;          // the view's width binds, else its height
};

void PrintTo(const screen_fit_case& c, std::ostream* out) {
  *out << c.name;
}

class views_past_the_screen : public ::testing::TestWithParam<screen_fit_case> {};

// Whatever the view's size and shape, the window lies on the 1920 x 1080 screen and one side
// fills it: past X11's 32767 pixels, past the 10000 that the view's maximum allows, and too
// thin to keep its shape at one pixel.
TEST_P(views_past_the_screen, open_in_a_window_that_fits_the_screen) {
  const screen_fit_case& c = GetParam();
  const scratch_folder folder("screen_fit");
  std::vector<std::string> arguments;
  if (c.width == 0) {
    const std::string picture = folder.path() + "/large.hdr";
    write_one_colour_picture(picture, 16384, 8192, {160, 96, 48, 128});
    arguments = {picture};
  } else {
    arguments = {sample, "width", std::to_string(c.width), "height", std::to_string(c.height)};
  }
  xvfb server("1920x1080x24");
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  program_run run(server.display(), arguments);
  ASSERT_TRUE(eventually([&] { return run.window() != 0; }, 60s)) << "no window";
  EXPECT_TRUE(eventually([&] { return fills_the_screen_within_it(run.geometry(), 1920, 1080,
                                                                   c.wide); }))
      << "the window is " << run.geometry();
  // The large picture's tone and first rendering come after its window and would take long
  // under the sanitizers on a small machine: it ends here, without them.
  if (c.width == 0) {
    run.process().signal(SIGKILL);
    return;
  }
  EXPECT_EQ(run.close(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    sizes, views_past_the_screen,
    ::testing::Values(screen_fit_case{"wider_than_the_view_maximum", 12000, 100, true},
                      screen_fit_case{"one_pixel_wide_past_x11_sizes", 1, 100000, false},
                      screen_fit_case{"picture_of_16384_by_8192", 0, 0, true}),
    [](const ::testing::TestParamInfo<screen_fit_case>& row) {
      return std::string(row.param.name);
    });

// The 16384 x 8192 picture under an address space of 3,000,000 KiB (ulimit -v 3000000): the
// picture and the display buffer take most of it, and the window must neither stay black nor
// stop answering. What is left may hold too few threads for the render, which then takes its
// time on fewer. When the limit is too tight for the picture itself, the program refuses it
// instead, with the message for that.
TEST(window_program, a_picture_of_16384_by_8192_under_an_address_space_limit_shows_and_answers) {
#ifdef GLOWPEEK_SANITIZED
  GTEST_SKIP() << "the sanitizers' own address space is past the limit";
#endif
  const scratch_folder folder("address_limit");
  const std::string picture = folder.path() + "/large.hdr";
  const std::array<std::uint8_t, 4> colour = {160, 96, 48, 128};
  write_one_colour_picture(picture, 16384, 8192, colour);
  // The colour that the view shows, before and after C, worked out on a small picture of it.
  const std::string small = folder.path() + "/small.hdr";
  write_one_colour_picture(small, 8, 8, colour);
  straight_picture shown = displayed_picture(small.c_str());
  ASSERT_GT(shown.width, 0) << "the loader gave no picture";
  const std::uint32_t before = straight_view(shown, straight_camera{}, 1, 1)[0];
  apply_straight_tone(shown, 1.0f, 2.0f);
  const std::uint32_t after = straight_view(shown, straight_camera{}, 1, 1)[0];
  ASSERT_NE(before, after);

  xvfb server("1920x1080x24");
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  program_run run(server.display(), {picture}, {"prlimit", "--as=3072000000", "--"});
  const bool window = eventually([&] { return run.window() != 0; }, 60s);
  if (!window) {
    EXPECT_EQ(run.process().wait(20s), 0);
    EXPECT_NE(run.process().output().find("Cannot allocate memory for picture!"),
              std::string::npos)
        << "no window and no refusal; standard error: " << run.process().error_output();
    return;
  }
  EXPECT_TRUE(eventually([&] { return fills_the_screen_within_it(run.geometry(), 1920, 1080,
                                                                   true); }))
      << "the window is " << run.geometry();
  // The middle of the window is the middle of the view.
  const window_geometry g = run.geometry();
  const int middle_x = g.width / 2, middle_y = g.height / 2;
  EXPECT_TRUE(eventually([&] { return run.pixel(middle_x, middle_y) == before; }, 150s))
      << "the view shows " << std::hex << run.pixel(middle_x, middle_y) << ", not " << before;
  EXPECT_TRUE(eventually([&] { return run.x().has_focus(run.window()); })) << "no keys";
  EXPECT_TRUE(run.key("c"));
  EXPECT_TRUE(eventually([&] { return run.pixel(middle_x, middle_y) == after; }, 150s))
      << "after C the view shows " << std::hex << run.pixel(middle_x, middle_y) << ", not "
      << after;
  EXPECT_EQ(run.close(), 0);
  EXPECT_EQ(run.process().error_output().find("QPainter"), std::string::npos)
      << run.process().error_output();
}

// One step of the view: what the mouse does in one run and the keys in another, and the
// camera after it.
struct view_step {
  std::vector<std::vector<std::string>> mouse;
  std::vector<std::string> keys;
  std::function<void(straight_camera&)> effect;
};

TEST(window_program, the_wheel_changes_the_view_exactly_as_the_matching_keys_do) {
  constexpr int view_width = 160, view_height = 120;
  const straight_picture shown = displayed_picture(sample);
  ASSERT_GT(shown.width, 0) << "the loader gave no picture";
  auto zoom = [](float focal, bool narrower) {
    return static_cast<float>(narrower ? static_cast<double>(focal) * 1.2
                                       : static_cast<double>(focal) / 1.2);
  };
  // A notch away is X, two towards are two Z. (What a drag does is the grab's own test.)
  const std::vector<view_step> steps = {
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
