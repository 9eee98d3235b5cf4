// The README's screenshots: the program on the bundled sample in a 320 x 240 view under a private
// Xvfb, its window read back in each render mode once it shows that mode's view pixel for pixel,
// and written as PNG files (mode_1.png, mode_2.png, mode_0.png) into GLOWPEEK_SCREENSHOT_DIR.
// The update_screenshots target copies them into docs/screenshots/.
#include <png.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_environment.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/program_title.h"
#include "tests/support/straight_view.h"
#include "tests/support/view_pixels.h"
#include "tests/support/x_connection.h"
#include "tests/support/xvfb.h"

namespace {

using namespace std::chrono_literals;

const char* const program = GLOWPEEK_BINARY;
const char* const sample = GLOWPEEK_SAMPLE;
const char* const screenshot_folder = GLOWPEEK_SCREENSHOT_DIR;

constexpr int view_width = 320;
constexpr int view_height = 240;

// One channel on the screen: 1 for anything not at most 1 (NaN too), then v * 255 in double,
// truncated.
std::uint32_t screen_byte(float v) {
  if (!(v <= 1.0f)) v = 1.0f;
  return static_cast<std::uint32_t>(static_cast<int>(static_cast<double>(v) * 255.0)) & 0xFF;
}

// The whole picture stretched over the view: the source position grows by repeated float
// addition of the size ratio and is truncated.
std::vector<std::uint32_t> straight_whole_picture(const straight_picture& picture, int width,
                                                  int height) {
  const float sx = static_cast<float>(picture.width) / static_cast<float>(width);
  const float sy = static_cast<float>(picture.height) / static_cast<float>(height);
  std::vector<std::uint32_t> view;
  float fy = 0.0f;
  for (int y = 0; y < height; ++y, fy = fy + sy) {
    float fx = 0.0f;
    for (int x = 0; x < width; ++x, fx = fx + sx) {
      const std::size_t at = (static_cast<std::size_t>(static_cast<int>(fy)) *
                                  static_cast<std::size_t>(picture.width) +
                              static_cast<std::size_t>(static_cast<int>(fx))) *
                             3;
      view.push_back(screen_byte(picture.rgb[at]) << 16 | screen_byte(picture.rgb[at + 1]) << 8 |
                     screen_byte(picture.rgb[at + 2]));
    }
  }
  return view;
}

bool write_png(const std::string& file_name, const std::vector<std::uint32_t>& pixels, int width,
               int height) {
  std::vector<std::uint8_t> bytes;
  for (const std::uint32_t p : pixels) {
    bytes.push_back(static_cast<std::uint8_t>(p >> 16));
    bytes.push_back(static_cast<std::uint8_t>(p >> 8));
    bytes.push_back(static_cast<std::uint8_t>(p));
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&image, file_name.c_str(), 0, bytes.data(), 0, nullptr) != 0;
}

TEST(screenshots, the_window_in_each_mode_on_the_sample) {
  const straight_picture shown = displayed_picture(sample);
  ASSERT_GT(shown.width, 0) << "the loader gave no picture";
  struct shot {
    const char* file;
    std::vector<std::uint32_t> view;
  };
  const std::vector<shot> shots = {
      {"mode_1.png", straight_view(shown, straight_camera{}, view_width, view_height)},
      {"mode_2.png", straight_view(shown, straight_camera{.mode = 2}, view_width, view_height)},
      {"mode_0.png", straight_whole_picture(shown, view_width, view_height)},
  };
  std::filesystem::create_directories(screenshot_folder);

  xvfb server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  const std::vector<std::string> environment = child_environment(server.display());
  child_process viewer(
      program,
      {program, sample, "width", std::to_string(view_width), "height", std::to_string(view_height)},
      environment);
  x_connection x(server.display());
  ASSERT_TRUE(x.ok());

  xcb_window_t window = 0;
  for (std::size_t i = 0; i < shots.size(); ++i) {
    if (i > 0) {
      ASSERT_EQ(child_process("xdotool", {"xdotool", "key", "space"}, environment).wait(10s), 0);
    }
    std::vector<std::uint32_t> pixels;
    int width = 0, height = 0;
    ASSERT_TRUE(eventually([&] {
      if (window == 0) window = x.find_window(program_title(sample).c_str());
      if (window == 0) return false;
      pixels = x.screenshot(window, &width, &height);
      return find_view(pixels, width, height, shots[i].view, view_width, view_height).has_value();
    })) << "the window never showed the view of "
        << shots[i].file;
    // Space goes to the window only once it has the keys.
    if (i == 0) {
      ASSERT_TRUE(eventually([&] { return x.has_focus(window); }));
    }
    const std::string file = std::string(screenshot_folder) + "/" + shots[i].file;
    EXPECT_TRUE(write_png(file, pixels, width, height)) << file;
  }

  x.send_delete_window(window);
  EXPECT_EQ(viewer.wait(20s), 0);
}

}  // namespace
