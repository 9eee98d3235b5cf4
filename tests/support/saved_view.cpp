// The save flow over the X protocol and its result read back.
#include "tests/support/saved_view.h"

#include <chrono>
#include <filesystem>

#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/png_pixels.h"
#include "tests/support/x_connection.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* requester_title = "Please select filename to save";

}  // namespace

bool save_through_requester(x_connection& x, const std::vector<std::string>& environment,
                            const std::string& target) {
  namespace fs = std::filesystem;
  // Puts the program's name in front as argv[0]; a run that fails to start, exceeds ten seconds or
  // exits with another status than 0 counts as failed.
  auto xdotool = [&](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "xdotool");
    return child_process("xdotool", arguments, environment).wait(10s) == 0;
  };
  // S opens the requester; its file-name field has the keys.
  if (!xdotool({"key", "s"})) return false;
  // Typed keys go to whichever window has the focus, so the path must wait until the requester
  // exists and holds it; otherwise its letters would reach another window.
  const bool requester_has_keys = eventually([&] {
    const xcb_window_t requester = x.find_window(requester_title);
    return requester != 0 && x.has_focus(requester);
  });
  if (!requester_has_keys) return false;
  if (!xdotool({"type", "--delay", "10", target})) return false;
  if (!xdotool({"key", "Return"})) return false;
  // Only existence is polled, so target must not exist beforehand: an older file would end the
  // wait at once.
  return eventually([&] { return fs::exists(target); });
}

bool read_rgb_png(const std::string& file_name, int* width, int* height,
                  std::vector<std::uint32_t>* pixels) {
  bool truecolour = false;
  return read_png_pixels(file_name, width, height, pixels, &truecolour) && truecolour;
}
