// The save flow of the whole program under a private Xvfb: real key presses through the X
// server (xdotool), S, the path typed into the requester's file-name field and Return; the PNG
// on disk read back with libpng and compared with the view worked out straight from the
// formulas for the same keys, which the window showed pixel for pixel before the save.
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/support/byte_file.h"
#include "tests/support/child_environment.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/program_title.h"
#include "tests/support/saved_view.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/straight_view.h"
#include "tests/support/view_pixels.h"
#include "tests/support/window_manager.h"
#include "tests/support/x_connection.h"
#include "tests/support/xvfb.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const char* const program = GLOWPEEK_BINARY;
const char* const sample = GLOWPEEK_SAMPLE;

constexpr int view_width = 160;
constexpr int view_height = 120;

// A key as the view state sees it, and what xdotool calls it.
struct key_step {
  const char* xdotool_name;
  std::function<void()> effect;
};

TEST(save_program, saves_the_view_that_the_keys_made_under_the_name_typed_into_the_requester) {
  // The view after each key, worked out from the same picture as the program's.
  straight_picture shown = displayed_picture(sample);
  ASSERT_GT(shown.width, 0) << "the loader gave no picture";
  straight_camera camera;
  const std::vector<key_step> keys = {
      {"Left", [&] { camera.yaw = camera.yaw + 5.0f; }},
      {"Left", [&] { camera.yaw = camera.yaw + 5.0f; }},
      {"Up", [&] { camera.pitch = camera.pitch - 5.0f; }},
      // The zoom factor is the double 1.2, the product rounded back to float.
      {"x",
       [&] {
         camera.focal_length = static_cast<float>(static_cast<double>(camera.focal_length) * 1.2);
       }},
      // Brighter: every stored channel times 2, raised to 1.
      {"c", [&] { apply_straight_tone(shown, 1.0f, 2.0f); }},
      {"space", [&] { camera.mode = 2; }},
  };
  auto view_now = [&] { return straight_view(shown, camera, view_width, view_height); };
  std::vector<std::vector<std::uint32_t>> views{view_now()};
  for (const key_step& key : keys) {
    key.effect();
    views.push_back(view_now());
  }
  // After the save: one more turn, to see that the window has the keys again.
  camera.yaw = camera.yaw + 5.0f;
  const std::vector<std::uint32_t> after_save = view_now();

  const scratch_folder folder("glowpeek_save_program");
  const std::string target = folder.file("view.png");

  xvfb server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  // The child's configuration folder is its own: the requester keeps its history there.
  const std::vector<std::string> environment = child_environment(server.display());
  child_process viewer(
      program,
      {program, sample, "width", std::to_string(view_width), "height", std::to_string(view_height)},
      environment);
  x_connection x(server.display());
  ASSERT_TRUE(x.ok());
  auto xdotool = [&](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "xdotool");
    return child_process("xdotool", arguments, environment).wait(10s) == 0;
  };

  xcb_window_t window = 0;
  auto window_shows = [&](const std::vector<std::uint32_t>& view) {
    return eventually([&] {
      if (window == 0) window = x.find_window(program_title(sample).c_str());
      if (window == 0) return false;
      int width = 0, height = 0;
      const std::vector<std::uint32_t> shot = x.screenshot(window, &width, &height);
      return find_view(shot, width, height, view, view_width, view_height).has_value();
    });
  };

  ASSERT_TRUE(window_shows(views[0])) << "the start view never appeared";
  // Keys typed before the window has the focus would go nowhere.
  ASSERT_TRUE(eventually([&] { return x.has_focus(window); })) << "the window never got the keys";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    ASSERT_TRUE(xdotool({"key", keys[i].xdotool_name}));
    ASSERT_TRUE(window_shows(views[i + 1]))
        << "no view after key " << i << ", " << keys[i].xdotool_name;
  }

  ASSERT_TRUE(save_through_requester(x, environment, target)) << "nothing saved as " << target;

  int width = 0, height = 0;
  std::vector<std::uint32_t> saved;
  ASSERT_TRUE(read_rgb_png(target, &width, &height, &saved));
  EXPECT_EQ(width, view_width);
  EXPECT_EQ(height, view_height);
  EXPECT_TRUE(saved == views.back()) << "the file does not hold the view on the screen";

  // The requester gives the keys back to the window.
  ASSERT_TRUE(eventually([&] { return x.has_focus(window); })) << "the window lost the keys";
  ASSERT_TRUE(xdotool({"key", "Left"}));
  EXPECT_TRUE(window_shows(after_save)) << "the window took no key after the save";

  x.send_delete_window(window);
  EXPECT_EQ(viewer.wait(20s), 0);
}

// ---------------------------------------------------------------------------------------------
// Where the requester starts, what it proposes, and a failed save, with the keys of a user.

const char* const requester_title = "Please select filename to save";
const char* const notice_title = "Save failed \u2014 Glowpeek";

// The program on a private X server, under a window manager (openbox) when asked for, started
// through launcher (setpriv, env) when given.
class program_on_x {
 public:
  program_on_x(bool managed, const std::vector<std::string>& arguments,
               const std::vector<std::string>& overrides,
               const std::vector<std::string>& launcher = {})
      : environment_(child_environment(server_.display(), overrides)),
        title_(program_title(arguments.front())) {
    if (managed) manager_.emplace(server_.display());
    std::vector<std::string> argv = launcher;
    argv.push_back(program);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    run_.emplace(argv.front(), argv, environment_, child_process::standard_output::captured,
                 child_process::standard_error::captured);
    x_.emplace(server_.display());
  }

  child_process& run() { return *run_; }
  x_connection& x() { return *x_; }
  // The window manager, when asked for, has taken the screen.
  bool manager_ok() const { return !manager_ || manager_->running(); }

  bool xdotool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "xdotool");
    return child_process("xdotool", arguments, environment_).wait(10s) == 0;
  }

  // The program's window once it has the keys; 0 when that never happens.
  xcb_window_t window_with_keys() {
    if (!eventually([&] {
          if (window_ == 0) window_ = x().find_window(title_.c_str());
          return window_ != 0 && x().has_focus(window_);
        }))
      return 0;
    return window_;
  }

  // S, then the requester once it has the keys; then the keys typed (none: the proposed name)
  // and Return; whether the requester closed.
  bool save_as(const std::string& typed) {
    if (!xdotool({"key", "s"})) return false;
    xcb_window_t requester = 0;
    if (!eventually([&] {
          requester = x().find_window(requester_title);
          return requester != 0 && x().has_focus(requester);
        }))
      return false;
    if (!typed.empty() && !xdotool({"type", "--delay", "10", typed})) return false;
    if (!xdotool({"key", "Return"})) return false;
    return eventually([&] { return x().find_windows(requester_title).empty(); });
  }

 private:
  xvfb server_;
  std::optional<window_manager> manager_;
  std::vector<std::string> environment_;
  std::string title_;
  std::optional<child_process> run_;
  std::optional<x_connection> x_;
  xcb_window_t window_ = 0;
};

struct start_folder_case {
  const char* name;
  // Run as a user who may not write the picture's folder (nobody, when the test runs as root).
  bool other_user;
  bool current_folder_writable;
  enum { pictures, current, home } expected;
};

void PrintTo(const start_folder_case& c, std::ostream* out) {
  *out << c.name;
}

// Each case without a window manager and under one.
class save_program_start_folder
    : public testing::TestWithParam<std::tuple<start_folder_case, bool>> {};

TEST_P(save_program_start_folder, is_one_the_user_can_save_into_and_later_the_last_ones) {
  const start_folder_case& c = std::get<0>(GetParam());
  const bool managed = std::get<1>(GetParam());
  const bool root = geteuid() == 0;
  const scratch_folder folder("glowpeek_start_folder");
  // Folders that the other user can reach; the picture's is writable by its owner alone.
  ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
  const std::string pictures = folder.make_folder("pictures");
  const std::string current = folder.make_folder("current");
  const std::string home = folder.make_folder("home");
  const std::string picture = pictures + "/sky.hdr";
  write_bytes(picture, read_bytes(sample));
  ASSERT_EQ(chmod(picture.c_str(), 0644), 0);
  // Root writes every folder whatever its mode, so root runs the program as nobody; any other
  // user is kept out by the modes alone.
  const mode_t writable = root ? 0777 : 0755;
  const mode_t not_writable = 0555;
  ASSERT_EQ(chmod(pictures.c_str(), c.other_user ? not_writable : 0755), 0);
  ASSERT_EQ(chmod(current.c_str(), c.current_folder_writable ? writable : not_writable), 0);
  ASSERT_EQ(chmod(home.c_str(), writable), 0);
  std::vector<std::string> launcher;
  if (c.other_user && root)
    launcher = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
  launcher.insert(launcher.end(), {"env", "-C", current});

  program_on_x viewer(managed, {picture, "width", "160", "height", "120"},
                      {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/settings"}, launcher);
  ASSERT_TRUE(viewer.manager_ok()) << "the window manager did not start";
  ASSERT_NE(viewer.window_with_keys(), 0u) << "the window never got the keys";

  // The proposed name, saved where the requester started.
  const std::string expected = c.expected == start_folder_case::pictures  ? pictures
                               : c.expected == start_folder_case::current ? current
                                                                          : home;
  ASSERT_TRUE(viewer.save_as("")) << "the requester never closed";
  EXPECT_TRUE(eventually([&] { return fs::exists(expected + "/sky_view.png"); }))
      << "nothing saved as " << expected << "/sky_view.png";
  for (const std::string& other : {pictures, current, home}) {
    if (other == expected) continue;
    EXPECT_FALSE(fs::exists(other + "/sky_view.png")) << other;
  }

  // The next requester starts where that save went; a name without an extension gets ".png".
  ASSERT_NE(viewer.window_with_keys(), 0u) << "the window did not get the keys back";
  ASSERT_TRUE(viewer.save_as("plain")) << "the requester never closed";
  EXPECT_TRUE(eventually([&] { return fs::exists(expected + "/plain.png"); }))
      << "nothing saved as " << expected << "/plain.png";
  EXPECT_FALSE(fs::exists(expected + "/plain"));

  viewer.x().send_delete_window(viewer.window_with_keys());
  EXPECT_EQ(viewer.run().wait(20s), 0);
  EXPECT_EQ(viewer.run().output(), "");
}

INSTANTIATE_TEST_SUITE_P(
    users, save_program_start_folder,
    testing::Combine(
        testing::Values(
            start_folder_case{"owner_of_the_pictures_folder", false, true,
                              start_folder_case::pictures},
            start_folder_case{"other_user_in_a_writable_current_folder", true, true,
                              start_folder_case::current},
            start_folder_case{"other_user_where_only_home_is_writable", true, false,
                              start_folder_case::home}),
        testing::Bool()),
    [](const testing::TestParamInfo<std::tuple<start_folder_case, bool>>& row) {
      return std::string(std::get<0>(row.param).name) +
             (std::get<1>(row.param) ? "_under_openbox" : "_without_a_window_manager");
    });

// A save that fails is told in the window, in a notice that stays until the user dismisses it,
// and in one line on standard error; then the program goes on. Without a window manager and
// under one.
class save_program_failure : public testing::TestWithParam<bool> {};

TEST_P(save_program_failure, shows_a_notice_until_it_is_dismissed) {
  const scratch_folder folder("glowpeek_failed_save");
  // A link into a folder that does not exist: the requester takes it for a new name, and the
  // write finds no folder to put the file in.
  const std::string target = folder.file("saved.png");
  ASSERT_EQ(symlink(folder.file("gone/saved.png").c_str(), target.c_str()), 0);

  program_on_x viewer(GetParam(), {sample, "width", "160", "height", "120"}, {});
  ASSERT_TRUE(viewer.manager_ok()) << "the window manager did not start";
  const xcb_window_t window = viewer.window_with_keys();
  ASSERT_NE(window, 0u) << "the window never got the keys";
  ASSERT_TRUE(viewer.save_as(target)) << "the requester never closed";

  xcb_window_t notice = 0;
  ASSERT_TRUE(eventually([&] {
    notice = viewer.x().find_window(notice_title);
    return notice != 0;
  })) << "no notice of the failed save";
  // It stays while nobody answers it.
  std::this_thread::sleep_for(500ms);
  EXPECT_NE(viewer.x().find_window(notice_title), 0u);
  // With no window manager to give it the keys, the test does.
  if (!viewer.x().has_focus(notice)) {
    ASSERT_TRUE(viewer.xdotool({"windowfocus", "--sync", std::to_string(notice)}));
  }
  ASSERT_TRUE(viewer.xdotool({"key", "Return"}));
  EXPECT_TRUE(eventually([&] { return viewer.x().find_window(notice_title) == 0; }))
      << "Return did not dismiss the notice";

  ASSERT_NE(viewer.window_with_keys(), 0u) << "the window did not get the keys back";
  viewer.x().send_delete_window(window);
  EXPECT_EQ(viewer.run().wait(20s), 0);
  std::vector<std::string> about_target;
  const std::string errors = viewer.run().error_output();
  for (std::size_t start = 0, end; start < errors.size(); start = end + 1) {
    end = errors.find('\n', start);
    if (end == std::string::npos) end = errors.size();
    if (errors.compare(start, target.size(), target) == 0)
      about_target.push_back(errors.substr(start, end - start));
  }
  EXPECT_EQ(about_target, std::vector<std::string>{target + ": No such file or directory"});
}

INSTANTIATE_TEST_SUITE_P(desktops, save_program_failure, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& row) {
                           return std::string(row.param ? "under_openbox"
                                                        : "without_a_window_manager");
                         });

}  // namespace
