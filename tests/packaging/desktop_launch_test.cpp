// The packaged program started as a desktop starts it: the Debian package unpacked into a
// temporary root (not installed), the desktop entry's Exec command with %f replaced by a picture,
// the program found through a PATH that leads into that root and run with the test's own library
// path. Its window shows the start view and carries the program's icon; SIGTERM ends it with
// status 0.
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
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

const char* const package_folder = GLOWPEEK_PACKAGE_DIR;
const char* const sample = GLOWPEEK_SAMPLE;

// The Exec value of the [Desktop Entry] group, or empty.
std::string exec_line(const std::string& desktop_file) {
  std::ifstream in(desktop_file);
  std::string line;
  bool in_entry = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '[') in_entry = line == "[Desktop Entry]";
    if (in_entry && line.rfind("Exec=", 0) == 0) return line.substr(5);
  }
  return {};
}

// The first executable file named name in the folders of path, as a launcher looks it up.
std::string look_up(const std::string& name, const std::string& path) {
  std::stringstream folders(path);
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// The first picture of the window's _NET_WM_ICON (width, height, then 0xAARRGGBB row by row), or
// nothing when the window has no icon.
std::vector<std::uint32_t> window_icon(const std::string& display, xcb_window_t window, int* width,
                                       int* height) {
  std::vector<std::uint32_t> icon;
  xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
  const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> closer(connection,
                                                                              xcb_disconnect);
  if (xcb_connection_has_error(connection) != 0) return icon;
  const char name[] = "_NET_WM_ICON";
  const std::unique_ptr<xcb_intern_atom_reply_t, void (*)(void*)> atom(
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof name - 1, name),
                            nullptr),
      std::free);
  if (!atom || atom->atom == XCB_ATOM_NONE) return icon;
  // Up to 1 << 20 words, enough for every size that Qt sends.
  const std::unique_ptr<xcb_get_property_reply_t, void (*)(void*)> reply(
      xcb_get_property_reply(
          connection,
          xcb_get_property(connection, 0, window, atom->atom, XCB_ATOM_CARDINAL, 0, 1u << 20),
          nullptr),
      std::free);
  if (!reply || reply->format != 32) return icon;
  const auto* words = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
  const int count = xcb_get_property_value_length(reply.get()) / 4;
  if (count < 2) return icon;
  *width = static_cast<int>(words[0]);
  *height = static_cast<int>(words[1]);
  const long pixels = static_cast<long>(*width) * *height;
  if (*width <= 0 || *height <= 0 || count - 2 < pixels) return icon;
  icon.assign(words + 2, words + 2 + pixels);
  return icon;
}

TEST(desktop_launch, the_packaged_entry_opens_the_picture_with_the_icon_and_ends_on_sigterm) {
  // The one package that the packaging test built.
  std::vector<fs::path> packages;
  for (const fs::directory_entry& entry : fs::directory_iterator(package_folder))
    if (entry.path().extension() == ".deb") packages.push_back(entry.path());
  ASSERT_EQ(packages.size(), 1u) << "expected one package in " << package_folder;

  const scratch_folder unpacked("glowpeek_desktop_launch");
  const std::string& root = unpacked.path();
  const std::vector<std::string> no_display_environment = child_environment(std::nullopt);
  ASSERT_EQ(child_process("dpkg-deb", {"dpkg-deb", "-x", packages[0].string(), root},
                          no_display_environment)
                .wait(30s),
            0)
      << "dpkg-deb -x failed";

  // The command line as a launcher makes it: the words of Exec, %f the chosen file.
  const std::string exec = exec_line(root + "/usr/share/applications/glowpeek.desktop");
  ASSERT_FALSE(exec.empty()) << "no Exec line in the packaged desktop entry";
  ASSERT_EQ(exec.find_first_of("\"'\\"), std::string::npos) << "quoting to undo in: " << exec;
  std::vector<std::string> argv;
  std::stringstream words(exec);
  for (std::string word; words >> word;) argv.push_back(word == "%f" ? std::string(sample) : word);
  ASSERT_GE(argv.size(), 2u) << exec;
  const char* const test_path = std::getenv("PATH");
  const std::string path = root + "/usr/bin:" + (test_path != nullptr ? test_path : "/usr/bin");
  const std::string program = look_up(argv[0], path);
  ASSERT_EQ(program, root + "/usr/bin/glowpeek") << "Exec does not lead into the package";

  straight_picture shown = displayed_picture(sample);
  ASSERT_GT(shown.width, 0) << "the loader gave no picture";
  // No width or height on the command line: the view is the picture's size.
  const std::vector<std::uint32_t> start_view =
      straight_view(shown, straight_camera{}, shown.width, shown.height);

  xvfb server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  child_process viewer(program, argv, child_environment(server.display(), {"PATH=" + path}));
  ASSERT_GT(viewer.pid(), 0);
  x_connection x(server.display());
  ASSERT_TRUE(x.ok());
  xcb_window_t window = 0;
  ASSERT_TRUE(eventually([&] {
    if (window == 0) window = x.find_window(program_title(sample).c_str());
    if (window == 0) return false;
    int width = 0, height = 0;
    const std::vector<std::uint32_t> shot = x.screenshot(window, &width, &height);
    return find_view(shot, width, height, start_view, shown.width, shown.height).has_value();
  })) << "the packaged program's window never showed the start view";
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(viewer.pid()) + "/exe"), fs::path(program));

  // The icon is the program's own drawing: a transparent corner outside the rounded square, an
  // opaque warm centre on the glowing sphere.
  int icon_width = 0, icon_height = 0;
  const std::vector<std::uint32_t> icon =
      window_icon(server.display(), window, &icon_width, &icon_height);
  ASSERT_FALSE(icon.empty()) << "the window has no icon";
  const std::uint32_t corner = icon[0];
  const std::uint32_t centre =
      icon[static_cast<std::size_t>(icon_height / 2) * static_cast<std::size_t>(icon_width) +
           static_cast<std::size_t>(icon_width / 2)];
  EXPECT_EQ(corner >> 24, 0u) << std::hex << corner;
  EXPECT_EQ(centre >> 24, 0xFFu) << std::hex << centre;
  const std::uint32_t red = centre >> 16 & 0xFF, green = centre >> 8 & 0xFF, blue = centre & 0xFF;
  EXPECT_GT(red, 200u) << std::hex << centre;
  EXPECT_GT(red, blue + 60) << std::hex << centre;
  EXPECT_GE(green, blue) << std::hex << centre;

  viewer.signal(SIGTERM);
  EXPECT_EQ(viewer.wait(20s), 0);
}

}  // namespace
