// The program's window on a desktop, under a private Xvfb with openbox managing it and without
// any window manager: the view rendered anew at every new size of the window (a resize, a
// maximised window, full-screen), with the same horizontal field of view, and saved at that
// size; the quit keys, which close the window as its close gadget does and end the program at
// once; and the view drawn under Wayland, in weston's headless compositor.
#include <png.h>
#include <signal.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "picture/rgbe_encoder.h"
#include "tests/support/child_environment.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/program_title.h"
#include "tests/support/saved_view.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/straight_view.h"
#include "tests/support/view_pixels.h"
#include "tests/support/weston.h"
#include "tests/support/window_manager.h"
#include "tests/support/x_connection.h"
#include "tests/support/xvfb.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const char* const program = GLOWPEEK_BINARY;
const char* const sample = GLOWPEEK_SAMPLE;

constexpr int start_width = 160, start_height = 120;

// The camera after the view went from a width of old_width to new_width: the focal length
// scaled with the width in single precision.
float scaled_focal(float focal, int old_width, int new_width) {
  return focal * (static_cast<float>(new_width) / static_cast<float>(old_width));
}

struct window_geometry {
  int x = 0, y = 0, width = 0, height = 0;
};

std::ostream& operator<<(std::ostream& out, const window_geometry& g) {
  return out << g.width << "x" << g.height << " at " << g.x << "," << g.y;
}

// The program with these arguments on display, and what the test asks of its window.
class viewer {
 public:
  viewer(const std::string& display, const std::vector<std::string>& arguments,
         const std::vector<std::string>& overrides = {})
      : environment_(child_environment(display, overrides)),
        process_(program, command(arguments), environment_),
        x_(display),
        title_(program_title(arguments.front())) {}

  x_connection& x() { return x_; }
  child_process& process() { return process_; }

  // The window, by the title it has had and the title it has beside the picture's name.
  xcb_window_t window() {
    if (window_ == 0) window_ = find();
    return window_;
  }

  xcb_window_t find() { return x_.find_window(title_.c_str()); }

  window_geometry geometry() {
    window_geometry g;
    x_.geometry(window(), &g.x, &g.y, &g.width, &g.height);
    return g;
  }

  // Whether the window shows view (width x height) pixel for pixel now; where, in found.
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

  bool run(const std::string& tool, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), tool);
    return child_process(tool, arguments, environment_).wait(10s) == 0;
  }

  std::string id() { return std::to_string(window()); }

 private:
  static std::vector<std::string> command(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
  }

  std::vector<std::string> environment_;
  child_process process_;
  x_connection x_;
  std::string title_;
  xcb_window_t window_ = 0;
};

// S, the path typed into the requester and Return; whether the file came.
bool save_as(viewer& run, const std::string& target) {
  if (!run.xdotool({"key", "s"})) return false;
  const char* title = "Please select filename to save";
  if (!eventually([&] {
        const xcb_window_t requester = run.x().find_window(title);
        return requester != 0 && run.x().has_focus(requester);
      }))
    return false;
  // Whatever the field proposes goes first.
  run.xdotool({"key", "ctrl+a"});
  run.xdotool({"type", "--delay", "10", target});
  run.xdotool({"key", "Return"});
  return eventually([&] { return fs::exists(target); });
}

// The desktop of a case: with openbox or without a window manager.
struct desktop {
  xvfb server;
  std::optional<window_manager> manager;

  explicit desktop(bool managed) {
    if (managed && !server.display().empty()) manager.emplace(server.display());
  }

  bool ready() const {
    return !server.display().empty() && (!manager.has_value() || manager->running());
  }
};

// How the window gets its new size.
struct resize_case {
  const char* name;
  bool managed;
  std::vector<std::vector<std::string>> commands;  // xdotool's, or wmctrl's with "wmctrl" first
  bool fills_screen;                               // the window then covers the whole screen
};

void PrintTo(const resize_case& c, std::ostream* out) {
  *out << c.name;
}

class new_window_size : public ::testing::TestWithParam<resize_case> {};

// The view is rendered anew at the inside's new size with the focal length scaled with the
// width; S then saves that view at that size.
TEST_P(new_window_size, renders_the_view_anew_at_the_new_size_and_s_saves_it) {
  const resize_case& c = GetParam();
  const straight_picture shown = displayed_picture(sample);
  ASSERT_GT(shown.width, 0) << "the loader gave no picture";
  desktop screen(c.managed);
  ASSERT_TRUE(screen.ready()) << "no X server or no window manager";
  viewer run(screen.server.display(), {sample, "width", std::to_string(start_width), "height",
                                       std::to_string(start_height)});
  const std::vector<std::uint32_t> start =
      straight_view(shown, straight_camera{}, start_width, start_height);
  ASSERT_TRUE(eventually([&] { return run.shows(start, start_width, start_height); }))
      << "no start view";
  ASSERT_TRUE(eventually([&] { return run.x().has_focus(run.window()); })) << "no keys";
  const window_geometry before = run.geometry();

  for (std::vector<std::string> command : c.commands) {
    for (std::string& word : command)
      if (word == "ID") word = run.id();
    if (command.front() == "wmctrl") {
      command.erase(command.begin());
      ASSERT_TRUE(run.run("wmctrl", command));
    } else {
      ASSERT_TRUE(run.xdotool(command));
    }
  }
  // The window's new size, once the window system has settled it.
  window_geometry after;
  ASSERT_TRUE(eventually([&] {
    after = run.geometry();
    return after.width > before.width + 100 && after.height > before.height + 100;
  })) << "the window stays "
      << run.geometry();
  if (c.fills_screen) {
    EXPECT_EQ(after.width, 1280);
    EXPECT_EQ(after.height, 1024);
  }
  // The inside grows by what the window grows.
  const int width = start_width + after.width - before.width;
  const int height = start_height + after.height - before.height;
  straight_camera camera;
  camera.focal_length = scaled_focal(camera.focal_length, start_width, width);
  const std::vector<std::uint32_t> view = straight_view(shown, camera, width, height);
  EXPECT_TRUE(eventually([&] { return run.shows(view, width, height); }))
      << "no view of " << width << "x" << height << " in the window of " << run.geometry();

  const scratch_folder folder("desktop_save");
  const std::string target = folder.file("view.png");
  ASSERT_TRUE(save_as(run, target)) << "nothing saved";
  int saved_width = 0, saved_height = 0;
  std::vector<std::uint32_t> saved;
  ASSERT_TRUE(read_rgb_png(target, &saved_width, &saved_height, &saved));
  EXPECT_EQ(saved_width, width);
  EXPECT_EQ(saved_height, height);
  EXPECT_TRUE(saved == view) << "the file does not hold the view on the screen";

  run.x().send_delete_window(run.window());
  EXPECT_EQ(run.process().wait(30s), 0);
}

INSTANTIATE_TEST_SUITE_P(
    ways, new_window_size,
    ::testing::Values(
        resize_case{"windowsize_bare", false, {{"windowsize", "ID", "500", "400"}}, false},
        resize_case{"windowsize_openbox", true, {{"windowsize", "ID", "500", "400"}}, false},
        resize_case{"maximise_openbox",
                    true,
                    {{"wmctrl", "-i", "-r", "ID", "-b", "add,maximized_vert,maximized_horz"}},
                    false},
        resize_case{"f11_bare", false, {{"key", "F11"}}, true},
        resize_case{"f11_openbox", true, {{"key", "F11"}}, true}),
    [](const ::testing::TestParamInfo<resize_case>& row) { return std::string(row.param.name); });

// F11 and Escape both leave full-screen: the window comes back at its size, and the view with
// it, at the focal length that the two changes of the width made. A window closed full-screen
// keeps the place and size it had before, for the next run.
TEST(desktop_program, f11_and_escape_leave_full_screen_for_the_window_as_it_was) {
  const straight_picture shown = displayed_picture(sample);
  ASSERT_GT(shown.width, 0) << "the loader gave no picture";
  desktop screen(true);
  ASSERT_TRUE(screen.ready()) << "no X server or no window manager";
  const scratch_folder settings("full_screen_settings");
  const std::vector<std::string> overrides{"XDG_CONFIG_HOME=" + settings.path()};
  viewer run(screen.server.display(),
             {sample, "width", std::to_string(start_width), "height", std::to_string(start_height)},
             overrides);
  const std::vector<std::uint32_t> start =
      straight_view(shown, straight_camera{}, start_width, start_height);
  ASSERT_TRUE(eventually([&] { return run.shows(start, start_width, start_height); }))
      << "no start view";
  ASSERT_TRUE(eventually([&] { return run.x().has_focus(run.window()); })) << "no keys";
  // A place and size of its own, which a close in full-screen keeps.
  const window_geometry initial = run.geometry();
  ASSERT_TRUE(run.xdotool({"windowmove", run.id(), "50", "60"}));
  ASSERT_TRUE(run.xdotool({"windowsize", run.id(), "300", "250"}));
  ASSERT_TRUE(eventually([&] { return run.geometry().width == 300; }));
  const window_geometry before = run.geometry();
  const int view_width = start_width + before.width - initial.width;
  const int view_height = start_height + before.height - initial.height;
  float focal = scaled_focal(400.0f, start_width, view_width);
  for (const char* leave : {"F11", "Escape"}) {
    ASSERT_TRUE(run.xdotool({"key", "F11"}));
    window_geometry full;
    ASSERT_TRUE(eventually([&] {
      full = run.geometry();
      return full.width == 1280 && full.height == 1024;
    })) << "not full-screen: "
        << run.geometry();
    const int width = view_width + full.width - before.width;
    focal = scaled_focal(focal, view_width, width);
    ASSERT_TRUE(eventually([&] { return run.x().has_focus(run.window()); })) << "no keys";
    ASSERT_TRUE(run.xdotool({"key", leave}));
    ASSERT_TRUE(eventually([&] {
      const window_geometry g = run.geometry();
      return g.width == before.width && g.height == before.height;
    })) << leave
        << " left the window at " << run.geometry();
    focal = scaled_focal(focal, width, view_width);
    straight_camera camera;
    camera.focal_length = focal;
    const std::vector<std::uint32_t> view = straight_view(shown, camera, view_width, view_height);
    EXPECT_TRUE(eventually([&] { return run.shows(view, view_width, view_height); }))
        << "no view at the old size after " << leave;
    ASSERT_NE(run.find(), 0u) << leave << " closed the window";
  }
  ASSERT_TRUE(run.xdotool({"key", "F11"}));
  ASSERT_TRUE(eventually([&] { return run.geometry().width == 1280; })) << "not full-screen";
  ASSERT_TRUE(run.xdotool({"key", "q"}));
  EXPECT_EQ(run.process().wait(30s), 0);

  viewer next(screen.server.display(), {sample}, overrides);
  ASSERT_TRUE(eventually([&] { return next.window() != 0; })) << "no second window";
  const window_geometry kept = next.geometry();
  EXPECT_EQ(std::pair(kept.width, kept.height), std::pair(before.width, before.height))
      << "the next run opens at " << kept;
  EXPECT_EQ(std::pair(kept.x, kept.y), std::pair(before.x, before.y))
      << "the next run opens at " << kept;
  next.x().send_delete_window(next.window());
  EXPECT_EQ(next.process().wait(30s), 0);
}

// A Radiance picture of width x height pixels of one colour, run-length encoded: a few bytes a
// row, however large the picture.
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

struct quit_case {
  const char* name;
  bool managed;
  const char* key;
};

void PrintTo(const quit_case& c, std::ostream* out) {
  *out << c.name;
}

class quit_key : public ::testing::TestWithParam<quit_case> {};

// What the window's closing may leave of the process's life. The sanitizer builds check the
// whole heap for leaks as the process ends, which takes far longer on a picture this large.
#ifdef GLOWPEEK_SANITIZED
constexpr auto exit_limit = 5000ms;
#else
constexpr auto exit_limit = 200ms;
#endif

// The key closes the window of an 8192 x 4096 picture as the close gadget does, keeping its
// place for the next run, and the program ends with status 0 right after.
TEST_P(quit_key, closes_the_window_as_its_gadget_does_and_the_program_ends_at_once) {
  const quit_case& c = GetParam();
  const scratch_folder folder("quit_key");
  const std::string picture = folder.path() + "/large.hdr";
  write_one_colour_picture(picture, 8192, 4096, {160, 96, 48, 128});
  desktop screen(c.managed);
  ASSERT_TRUE(screen.ready()) << "no X server or no window manager";
  viewer run(screen.server.display(), {picture}, {"XDG_CONFIG_HOME=" + folder.path()});
  ASSERT_TRUE(eventually([&] { return run.window() != 0; }, 60s)) << "no window";
  // The view is rendered (its middle is no longer black) and the window has the keys.
  ASSERT_TRUE(eventually(
      [&] {
        int width = 0, height = 0;
        const std::vector<std::uint32_t> shot = run.x().screenshot(run.window(), &width, &height);
        return !shot.empty() && shot[static_cast<std::size_t>(height / 2) * width + width / 2] != 0;
      },
      120s))
      << "the view never showed";
  // A place of its own, which the window keeps as it closes.
  const window_geometry opened = run.geometry();
  ASSERT_TRUE(run.xdotool({"windowmove", run.id(), "40", "30"}));
  ASSERT_TRUE(eventually([&] {
    const window_geometry g = run.geometry();
    return g.x != opened.x || g.y != opened.y;
  })) << "the window stays at " << opened;
  ASSERT_TRUE(eventually([&] { return run.x().has_focus(run.window()); })) << "no keys";

  ASSERT_TRUE(run.xdotool({"key", c.key}));
  ASSERT_TRUE(eventually([&] { return run.find() == 0; }, 30s, 1ms)) << "the window stays";
  const auto closed = std::chrono::steady_clock::now();
  EXPECT_EQ(run.process().wait(30s), 0);
  const auto lived = std::chrono::steady_clock::now() - closed;
  RecordProperty(
      "lived_after_closing_ms",
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(lived).count()));
  EXPECT_LE(lived, exit_limit) << "the program lived "
                               << std::chrono::duration<double>(lived).count()
                               << " s after its window closed";
  EXPECT_TRUE(fs::exists(folder.path() + "/Glowpeek.conf")) << "the window's place was not kept";
}

INSTANTIATE_TEST_SUITE_P(
    keys, quit_key,
    ::testing::Values(quit_case{"q_bare", false, "q"}, quit_case{"ctrl_q_bare", false, "ctrl+q"},
                      quit_case{"escape_bare", false, "Escape"}, quit_case{"q_openbox", true, "q"},
                      quit_case{"ctrl_q_openbox", true, "ctrl+q"},
                      quit_case{"escape_openbox", true, "Escape"}),
    [](const ::testing::TestParamInfo<quit_case>& row) { return std::string(row.param.name); });

// Under weston the window shows the view pixel for pixel, as weston's screenshot shows the
// screen; Ctrl-C then ends the program as on X11.
TEST(desktop_program, shows_the_view_under_weston) {
  const straight_picture shown = displayed_picture(sample);
  ASSERT_GT(shown.width, 0) << "the loader gave no picture";
  const std::vector<std::uint32_t> view =
      straight_view(shown, straight_camera{}, start_width, start_height);
  weston compositor(800, 600);
  ASSERT_TRUE(compositor.running()) << "weston did not start";
  std::vector<std::string> overrides = compositor.client_environment();
  overrides.push_back("QT_QPA_PLATFORM=wayland");
  const std::vector<std::string> environment = child_environment(std::nullopt, overrides);
  child_process run(program,
                    {program, sample, "width", std::to_string(start_width), "height",
                     std::to_string(start_height)},
                    environment, child_process::standard_output::inherited,
                    child_process::standard_error::captured);
  int width = 0, height = 0;
  std::vector<std::uint32_t> shot;
  EXPECT_TRUE(eventually(
      [&] {
        shot = compositor.screenshot(&width, &height);
        return find_view(shot, width, height, view, start_width, start_height).has_value();
      },
      60s, 200ms))
      << "weston's " << width << "x" << height << " screen never showed the view";
  run.signal(SIGINT);
  EXPECT_EQ(run.wait(30s), 0) << run.error_output();
}

}  // namespace
