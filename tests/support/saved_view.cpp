// The save flow over the X protocol and libpng's simplified reading of its result.
#include "tests/support/saved_view.h"

#include <png.h>

#include <chrono>
#include <cstring>
#include <filesystem>

#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/x_connection.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* requester_title = "Please select filename to save";

}  // namespace

bool save_through_requester(x_connection& x, const std::vector<std::string>& environment,
                            const std::string& target) {
  namespace fs = std::filesystem;
  auto xdotool = [&](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "xdotool");
    return child_process("xdotool", arguments, environment).wait(10s) == 0;
  };
  // S opens the requester; its file-name field has the keys.
  if (!xdotool({"key", "s"})) return false;
  const bool requester_has_keys = eventually([&] {
    const xcb_window_t requester = x.find_window(requester_title);
    return requester != 0 && x.has_focus(requester);
  });
  if (!requester_has_keys) return false;
  if (!xdotool({"type", "--delay", "10", target})) return false;
  if (!xdotool({"key", "Return"})) return false;
  return eventually([&] { return fs::exists(target); });
}

bool read_rgb_png(const std::string& file_name, int* width, int* height,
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
