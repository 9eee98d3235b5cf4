// The glowpeek program as a user runs it: its start-up messages and statuses, and its window
// under a real X server (a private Xvfb per test, so tests can run in parallel), read back
// through the X protocol and compared with the render step's own result on the same picture.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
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

const char* const program = GLOWPEEK_BINARY;
const char* const sample = GLOWPEEK_SAMPLE;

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

// A running glowpeek with its standard output on a pipe.
class process {
 public:
  // display: the DISPLAY to give, or none at all; extra: further NAME=value entries.
  process(const std::vector<std::string>& arguments, std::optional<std::string> display,
          const std::vector<std::string>& extra = {}, bool with_program_name = true) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string e = *entry;
      if (e.rfind("DISPLAY=", 0) == 0 || e.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
          e.rfind("QT_QPA_PLATFORM=", 0) == 0 || e.rfind("XDG_SESSION_TYPE=", 0) == 0)
        continue;
      environment.push_back(e);
    }
    if (display) environment.push_back("DISPLAY=" + *display);
    for (const std::string& e : extra) environment.push_back(e);

    std::vector<std::string> argv_strings;
    if (with_program_name) argv_strings.push_back(program);
    for (const std::string& a : arguments) argv_strings.push_back(a);
    std::vector<char*> argv, envp;
    for (std::string& a : argv_strings) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      execve(program, argv.data(), envp.data());
      _exit(127);
    }
    close(out[1]);
    output_fd_ = out[0];
  }
  ~process() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (output_fd_ >= 0) close(output_fd_);
  }
  process(const process&) = delete;
  process& operator=(const process&) = delete;

  void signal(int number) { kill(pid_, number); }

  // The exit status, or -1000 when the process did not end in time (it is killed then) and
  // -2000 - n when signal n ended it.
  int wait(std::chrono::milliseconds limit = 20s) {
    const auto deadline = clock_type::now() + limit;
    int status = 0;
    for (;;) {
      const pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) break;
      if (clock_type::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        exited_ = true;
        return -1000;
      }
      std::this_thread::sleep_for(10ms);
    }
    exited_ = true;
    if (WIFSIGNALED(status)) return -2000 - WTERMSIG(status);
    return WEXITSTATUS(status);
  }

  // Everything written to the standard output; call after wait.
  std::string output() {
    std::string text;
    char chunk[4096];
    ssize_t count;
    while ((count = read(output_fd_, chunk, sizeof chunk)) > 0) text.append(chunk, count);
    return text;
  }

 private:
  pid_t pid_ = -1;
  int output_fd_ = -1;
  bool exited_ = false;
};

// ---------------------------------------------------------------------------------------------
// Start-up messages and statuses.

struct start_case {
  const char* name;
  std::vector<std::string> arguments;
  enum { no_display, unreachable_display, xvfb_display } display;
  std::string output;
  int status;
  bool with_program_name = true;
};

void PrintTo(const start_case& c, std::ostream* out) {
  *out << c.name;
}

std::string temporary_file(const std::string& name, const std::string& contents) {
  const std::string path = testing::TempDir() + "glowpeek_" + name;
  std::ofstream(path, std::ios::binary) << contents;
  return path;
}

const std::string garbage_picture = temporary_file("garbage.hdr", "#?RADIANCE\nnot a picture\n");
const std::string missing_picture = "/nonexistent/glowpeek/probe.hdr";

class program_start : public ::testing::TestWithParam<start_case> {};

TEST_P(program_start, prints_its_message_and_ends_with_its_status) {
  const start_case& c = GetParam();
  std::unique_ptr<xvfb> server;
  std::optional<std::string> display;
  if (c.display == start_case::unreachable_display) display = ":9999";
  if (c.display == start_case::xvfb_display) {
    server = std::make_unique<xvfb>();
    ASSERT_FALSE(server->display().empty()) << "Xvfb did not start";
    display = server->display();
  }
  // A failed allocation gives null under the address sanitizer too, as it does in a plain build.
  process run(c.arguments, display, {"ASAN_OPTIONS=allocator_may_return_null=1"},
              c.with_program_name);
  EXPECT_EQ(run.wait(), c.status);
  EXPECT_EQ(run.output(), c.output);
}

INSTANTIATE_TEST_SUITE_P(
    messages, program_start,
    ::testing::Values(
        start_case{
            "no_arguments", {}, start_case::no_display, "You didn't select any picture\n", 0},
        start_case{"no_arguments_at_all_not_even_the_name",
                   {},
                   start_case::no_display,
                   "You didn't select any picture\n",
                   0,
                   false},
        // Without a display as well: the file is tested before any library opens.
        start_case{"missing_file",
                   {missing_picture},
                   start_case::no_display,
                   "Couldn't open " + missing_picture + "\n",
                   255},
        start_case{
            "no_display", {sample}, start_case::no_display, "Cannot open muimaster.library!\n", 0},
        start_case{"display_without_a_server",
                   {sample},
                   start_case::unreachable_display,
                   "Cannot open muimaster.library!\n",
                   0},
        start_case{"unreadable_picture",
                   {garbage_picture},
                   start_case::xvfb_display,
                   "Couldn't read " + garbage_picture + "\n",
                   255},
        // Values beyond int32 count as its largest: a buffer no machine has.
        start_case{"view_too_large_for_memory",
                   {sample, "width", "99999999999999999999", "height", "99999999999999999999"},
                   start_case::xvfb_display,
                   "Cannot allocate memory for picture!\n",
                   0}),
    [](const ::testing::TestParamInfo<start_case>& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------------------------
// The window.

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

  // What a window manager sends for the close gadget.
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

// The start view of the picture as the render step makes it, as 0xRRGGBB values.
std::vector<std::uint32_t> expected_view(const char* file_name, std::int32_t width,
                                         std::int32_t height, int* view_width, int* view_height) {
  picture.load(file_name);
  display_width = width > 0 ? width : picture.width;
  display_height = height > 0 ? height : picture.height;
  std::vector<std::uint32_t> buffer(static_cast<std::size_t>(display_width) * display_height);
  display_buffer = buffer.data();
  lightmap.picture = &picture;
  spheremap.picture = &picture;
  picture.set_tone(initial_gamma, initial_exposure);
  render_mode = 1;
  tone_request = 0;
  focal_length = 400.0f;
  yaw = pitch = 0.0f;
  update_orientation();
  render_view();
  display_buffer = nullptr;
  *view_width = display_width;
  *view_height = display_height;
  std::vector<std::uint32_t> rgb(buffer.size());
  for (std::size_t i = 0; i < buffer.size(); ++i) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(&buffer[i]);
    rgb[i] = static_cast<std::uint32_t>(b[0]) << 16 | static_cast<std::uint32_t>(b[1]) << 8 | b[2];
  }
  return rgb;
}

// Where the view sits inside the shot, if it is there pixel for pixel.
std::optional<std::pair<int, int>> find_view(const std::vector<std::uint32_t>& shot, int shot_width,
                                             int shot_height,
                                             const std::vector<std::uint32_t>& view, int view_width,
                                             int view_height) {
  for (int oy = 0; oy + view_height <= shot_height; ++oy)
    for (int ox = 0; ox + view_width <= shot_width; ++ox) {
      bool same = true;
      for (int y = 0; y < view_height && same; ++y)
        same = std::memcmp(&shot[static_cast<std::size_t>(oy + y) * shot_width + ox],
                           &view[static_cast<std::size_t>(y) * view_width],
                           static_cast<std::size_t>(view_width) * 4) == 0;
      if (same) return std::make_pair(ox, oy);
    }
  return std::nullopt;
}

struct window_case {
  const char* name;
  std::vector<std::string> keywords;
  std::int32_t width, height;  // the view's size; -1 for the picture's
  enum { close_gadget, sigint, sigterm } ending;
};

void PrintTo(const window_case& c, std::ostream* out) {
  *out << c.name;
}

class program_window : public ::testing::TestWithParam<window_case> {};

TEST_P(program_window, shows_the_start_view_pixel_for_pixel_then_ends_with_status_0) {
  const window_case& c = GetParam();
  int view_width = 0, view_height = 0;
  const std::vector<std::uint32_t> view =
      expected_view(sample, c.width, c.height, &view_width, &view_height);
  ASSERT_GT(view_width, 0);

  xvfb server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  std::vector<std::string> arguments{sample};
  arguments.insert(arguments.end(), c.keywords.begin(), c.keywords.end());
  process run(arguments, server.display());
  x_connection x(server.display());
  ASSERT_TRUE(x.ok());

  // The window appears black and shows the view after the first render step.
  xcb_window_t window = 0;
  std::optional<std::pair<int, int>> found;
  std::vector<std::uint32_t> shot;
  int shot_width = 0, shot_height = 0;
  for (const auto deadline = clock_type::now() + 20s; !found && clock_type::now() < deadline;
       std::this_thread::sleep_for(50ms)) {
    if (window == 0) window = x.find_window("Vorudoviru");
    if (window == 0) continue;
    shot = x.screenshot(window, &shot_width, &shot_height);
    found = find_view(shot, shot_width, shot_height, view, view_width, view_height);
  }
  ASSERT_NE(window, 0u) << "no window titled Vorudoviru";
  ASSERT_TRUE(found) << "the view never appeared pixel for pixel in the " << shot_width << "x"
                     << shot_height << " window";
  // Default size: the view fills the window's width up to the margins, which are the same on
  // both sides, and the text line sits above it.
  EXPECT_EQ(shot_width - view_width, 2 * found->first);
  EXPECT_GT(found->second, found->first);
  EXPECT_EQ(shot_height - view_height - found->second, found->first);

  switch (c.ending) {
    case window_case::close_gadget:
      x.send_delete_window(window);
      break;
    case window_case::sigint:
      run.signal(SIGINT);
      break;
    case window_case::sigterm:
      run.signal(SIGTERM);
      break;
  }
  EXPECT_EQ(run.wait(), 0);
  EXPECT_EQ(run.output(), "");
}

INSTANTIATE_TEST_SUITE_P(
    views, program_window,
    ::testing::Values(window_case{"picture_size_closed", {}, -1, -1, window_case::close_gadget},
                      window_case{"keyword_size_ctrl_c",
                                  {"height", "180", "width", "300"},
                                  300,
                                  180,
                                  window_case::sigint},
                      window_case{"picture_size_sigterm", {}, -1, -1, window_case::sigterm}),
    [](const ::testing::TestParamInfo<window_case>& row) { return std::string(row.param.name); });

}  // namespace
