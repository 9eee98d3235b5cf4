// The save flow of the whole program under a private Xvfb: real key presses through the X
// server (xdotool), S, the path typed into the requester's file-name field and Return; the PNG
// on disk read back with libpng and compared with the view worked out straight from the
// formulas for the same keys, which the window showed pixel for pixel before the save.
#include <png.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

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

constexpr int view_width = 160;
constexpr int view_height = 120;

// The PNG file as 0xRRGGBB values if libpng reads it as 8-bit truecolour without alpha.
bool read_png(const std::string& file_name, int* width, int* height,
              std::vector<std::uint32_t>* pixels) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, file_name.c_str()) == 0) return false;
  const bool truecolour = image.format == PNG_FORMAT_RGB;
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> bytes(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr) == 0) return false;
  *width = static_cast<int>(image.width);
  *height = static_cast<int>(image.height);
  pixels->clear();
  for (std::size_t i = 0; i + 2 < bytes.size(); i += 3)
    pixels->push_back(static_cast<std::uint32_t>(bytes[i]) << 16 |
                      static_cast<std::uint32_t>(bytes[i + 1]) << 8 | bytes[i + 2]);
  return truecolour;
}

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

  // S opens the requester; its file-name field has the keys.
  ASSERT_TRUE(xdotool({"key", "s"}));
  xcb_window_t requester = 0;
  ASSERT_TRUE(eventually([&] {
    requester = x.find_window("Please select filename to save");
    return requester != 0 && x.has_focus(requester);
  })) << "no requester with the keys";
  ASSERT_TRUE(xdotool({"type", "--delay", "10", target}));
  // The name field shows a list of matching names once the requester has read the folder,
  // which may be before, during or after the typing. A Return while the list is up only closes
  // it, as it does for a user, who then presses Return again; so does the test while the
  // requester stays open and nothing is saved.
  const auto saved_or_closed = [&] {
    return fs::exists(target) || x.find_windows("Please select filename to save").empty();
  };
  for (int presses = 0; presses < 5; ++presses) {
    ASSERT_TRUE(xdotool({"key", "Return"}));
    if (eventually(saved_or_closed, 3s)) break;
  }
  // write_png renames the finished file into place, so a file that exists is complete.
  ASSERT_TRUE(eventually([&] { return fs::exists(target); })) << "nothing saved as " << target;

  int width = 0, height = 0;
  std::vector<std::uint32_t> saved;
  ASSERT_TRUE(read_png(target, &width, &height, &saved));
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

}  // namespace
