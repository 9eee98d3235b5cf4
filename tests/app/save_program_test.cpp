// The save flow of the whole program under a private Xvfb: real key presses through the X
// server (xdotool), S, the path typed into the requester's file-name field and Return; the PNG
// on disk read back with libpng and compared with the render step's own result for the same
// keys, which the window showed pixel for pixel before the save.
#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/display_state.h"
#include "app/render_view.h"
#include "app/scene.h"
#include "app/view_state.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;
namespace fs = std::filesystem;

const char* const program = GLOWPEEK_BINARY;
const char* const sample = GLOWPEEK_SAMPLE;

constexpr int view_width = 160;
constexpr int view_height = 120;

// A private X server, gone with the object.
class xvfb {
 public:
  xvfb() {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      const std::string fd = std::to_string(ready[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
             "tcp", "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(ready[1]);
    // Xvfb writes the number of the display it chose once it accepts clients.
    std::string number;
    char c;
    while (read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    close(ready[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~xvfb() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  xvfb(const xvfb&) = delete;
  xvfb& operator=(const xvfb&) = delete;

  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// argv run with DISPLAY set to display and the user's Qt settings in a folder of their own;
// the process id.
pid_t spawn(const std::vector<std::string>& arguments, const std::string& display,
            const std::string& config_home) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string e = *entry;
    if (e.rfind("DISPLAY=", 0) == 0 || e.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
        e.rfind("QT_QPA_PLATFORM=", 0) == 0 || e.rfind("XDG_SESSION_TYPE=", 0) == 0 ||
        e.rfind("XDG_CONFIG_HOME=", 0) == 0)
      continue;
    environment.push_back(e);
  }
  environment.push_back("DISPLAY=" + display);
  environment.push_back("XDG_CONFIG_HOME=" + config_home);
  std::vector<std::string> argv_strings = arguments;
  std::vector<char*> argv, envp;
  for (std::string& a : argv_strings) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

// The exit status, or -1000 when the process did not end in time (it is killed then).
int wait_for(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = clock_type::now() + limit;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) != pid) {
    if (clock_type::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return -1000;
    }
    std::this_thread::sleep_for(10ms);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -2000 - WTERMSIG(status);
}

struct xcb_deleter {
  void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using reply_ptr = std::unique_ptr<T, xcb_deleter>;

class x_connection {
 public:
  explicit x_connection(const std::string& display)
      : connection_(xcb_connect(display.c_str(), nullptr)) {}
  ~x_connection() { xcb_disconnect(connection_); }
  x_connection(const x_connection&) = delete;
  x_connection& operator=(const x_connection&) = delete;

  bool ok() const { return xcb_connection_has_error(connection_) == 0; }

  xcb_atom_t atom(const char* name) {
    reply_ptr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, std::strlen(name), name), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  }

  std::string text_property(xcb_window_t window, xcb_atom_t property) {
    reply_ptr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
        nullptr));
    if (!reply) return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       xcb_get_property_value_length(reply.get()));
  }

  // The mapped top-level window titled title, or 0.
  xcb_window_t find_window(const char* title) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    reply_ptr<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root), nullptr));
    if (!tree) return 0;
    const xcb_atom_t net_wm_name = atom("_NET_WM_NAME");
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
      if (text_property(children[i], XCB_ATOM_WM_NAME) != title &&
          text_property(children[i], net_wm_name) != title)
        continue;
      reply_ptr<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
          connection_, xcb_get_window_attributes(connection_, children[i]), nullptr));
      if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) return children[i];
    }
    return 0;
  }

  // The window's pixels as 0xRRGGBB, row by row.
  std::vector<std::uint32_t> screenshot(xcb_window_t window, int* width, int* height) {
    reply_ptr<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
    if (!geometry) return {};
    *width = geometry->width;
    *height = geometry->height;
    reply_ptr<xcb_get_image_reply_t> image(
        xcb_get_image_reply(connection_,
                            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
                                          geometry->width, geometry->height, ~0u),
                            nullptr));
    if (!image) return {};
    // A 24-bit screen of Xvfb: 32 bits per pixel, blue first in memory.
    const std::size_t count = static_cast<std::size_t>(*width) * *height;
    if (static_cast<std::size_t>(xcb_get_image_data_length(image.get())) < count * 4) return {};
    std::vector<std::uint32_t> pixels(count);
    const std::uint8_t* data = xcb_get_image_data(image.get());
    for (std::size_t i = 0; i < count; ++i)
      pixels[i] = static_cast<std::uint32_t>(data[4 * i + 2]) << 16 |
                  static_cast<std::uint32_t>(data[4 * i + 1]) << 8 | data[4 * i];
    return pixels;
  }

  // Whether the keys go to window or to one of its subwindows.
  bool has_focus(xcb_window_t window) {
    reply_ptr<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    if (!focus) return false;
    for (xcb_window_t w = focus->focus; w > XCB_INPUT_FOCUS_POINTER_ROOT;) {
      if (w == window) return true;
      reply_ptr<xcb_query_tree_reply_t> tree(
          xcb_query_tree_reply(connection_, xcb_query_tree(connection_, w), nullptr));
      if (!tree || tree->parent == tree->root) return false;
      w = tree->parent;
    }
    return false;
  }

  void send_delete_window(xcb_window_t window) {
    xcb_client_message_event_t event = {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(connection_);
  }

 private:
  xcb_connection_t* connection_;
};

// The view as the render step makes it from the current view state, as 0xRRGGBB values.
std::vector<std::uint32_t> rendered_view() {
  std::vector<std::uint32_t> buffer(static_cast<std::size_t>(view_width) * view_height);
  display_width = view_width;
  display_height = view_height;
  display_buffer = buffer.data();
  render_view();
  display_buffer = nullptr;
  for (std::uint32_t& pixel : buffer) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(&pixel);
    pixel = static_cast<std::uint32_t>(b[0]) << 16 | static_cast<std::uint32_t>(b[1]) << 8 | b[2];
  }
  return buffer;
}

// Whether the view sits somewhere inside the shot pixel for pixel.
bool shows(const std::vector<std::uint32_t>& shot, int shot_width, int shot_height,
           const std::vector<std::uint32_t>& view) {
  for (int oy = 0; oy + view_height <= shot_height; ++oy)
    for (int ox = 0; ox + view_width <= shot_width; ++ox) {
      bool same = true;
      for (int y = 0; y < view_height && same; ++y)
        same = std::memcmp(&shot[static_cast<std::size_t>(oy + y) * shot_width + ox],
                           &view[static_cast<std::size_t>(y) * view_width],
                           static_cast<std::size_t>(view_width) * 4) == 0;
      if (same) return true;
    }
  return false;
}

// Polls until done() holds or the time is up.
bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = 20s) {
  for (const auto deadline = clock_type::now() + limit; clock_type::now() < deadline;
       std::this_thread::sleep_for(20ms))
    if (done()) return true;
  return false;
}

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
  // The render step's own result after each key, from the same picture as the program's.
  picture.load(sample);
  ASSERT_NE(picture.pixels, nullptr);
  lightmap.picture = &picture;
  spheremap.picture = &picture;
  picture.set_tone(initial_gamma, initial_exposure);
  yaw = pitch = 0.0f;
  focal_length = 400.0f;
  render_mode = 1;
  tone_request = 0;
  const std::vector<key_step> keys = {
      {"Left", [] { yaw += 5.0f; }},   {"Left", [] { yaw += 5.0f; }},
      {"Up", [] { pitch -= 5.0f; }},   {"x", [] { focal_length = 480.0f; }},
      {"c", [] { tone_request = 1; }},
  };
  std::vector<std::vector<std::uint32_t>> views{rendered_view()};
  for (const key_step& key : keys) {
    key.effect();
    views.push_back(rendered_view());
  }
  // After the save: one more turn, to see that the window has the keys again.
  yaw += 5.0f;
  const std::vector<std::uint32_t> after_save = rendered_view();

  const std::string folder =
      testing::TempDir() + "glowpeek_save_program_" + std::to_string(getpid());
  fs::remove_all(folder);
  fs::create_directories(folder + "/settings");
  const std::string target = folder + "/view.png";

  xvfb server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  const pid_t viewer = spawn(
      {program, sample, "width", std::to_string(view_width), "height", std::to_string(view_height)},
      server.display(), folder + "/settings");
  x_connection x(server.display());
  ASSERT_TRUE(x.ok());
  auto xdotool = [&](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "xdotool");
    return wait_for(spawn(arguments, server.display(), folder + "/settings"), 10s) == 0;
  };

  xcb_window_t window = 0;
  auto window_shows = [&](const std::vector<std::uint32_t>& view) {
    return eventually([&] {
      if (window == 0) window = x.find_window("Vorudoviru");
      if (window == 0) return false;
      int width = 0, height = 0;
      const std::vector<std::uint32_t> shot = x.screenshot(window, &width, &height);
      return shows(shot, width, height, view);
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
  ASSERT_TRUE(xdotool({"key", "Return"}));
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
  EXPECT_EQ(wait_for(viewer, 20s), 0);
  fs::remove_all(folder);
}

}  // namespace
