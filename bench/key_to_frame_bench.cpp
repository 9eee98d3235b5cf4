// A key press to the new frame on the screen, for the whole program under Xvfb, beside the render
// step of the same view measured in this process, in one run: an 8192 x 4096 picture, modes 1
// and 2, views of 1920 x 1080 and 3840 x 2160, each with the window at the view's size and shrunk
// to fit a screen of the view's size. Prints the medians and their ratio, and the least of each
// and theirs (on a loaded machine the least is the cost without the waits for a core).
//
// The key is a cursor-left press sent to the window; the frame has arrived once a row across the
// middle of the window, read back from the server, has changed. Between two presses the program
// is left to go idle.
//
//   bench_key_to_frame [presses]     (run it under taskset -c 0,1 for the two-core figure)
#include <sched.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "view/camera.h"
#include "view/display_buffer.h"
#include "view/display_tone.h"
#include "view/render_view.h"
#include "view/view_state.h"
#include "view/viewed_picture.h"
#include "bench/rgbe_bench_picture.h"
#include "tests/support/child_environment.h"
#include "tests/support/child_process.h"
#include "tests/support/program_title.h"
#include "tests/support/x_connection.h"
#include "tests/support/xvfb.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr std::uint32_t picture_width = 8192;
constexpr std::uint32_t picture_height = 4096;

// X keysyms of the two keys pressed.
constexpr xcb_keysym_t keysym_left = 0xFF51;
constexpr xcb_keysym_t keysym_space = 0x0020;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double least(const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
}

// The median and the least of a set of times.
struct timing {
  double median_ms = 0, least_ms = 0;
};

timing timing_of(const std::vector<double>& values) {
  return {median(values), least(values)};
}

double ms_since(clock_type::time_point start) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

// The in-process render step of the view at width x height in mode, over presses steps, each
// after a turn of 5 degrees to the left, as the key does.
timing step_ms(int width, int height, std::int32_t mode, int presses) {
  std::vector<std::uint32_t> buffer(std::size_t(width) * height);
  display_width = width;
  display_height = height;
  display_buffer = buffer.data();
  reset_view();
  render_mode = mode;
  render_view();
  std::vector<double> times;
  for (int i = 0; i < presses; ++i) {
    yaw += 5.0f;
    const auto start = clock_type::now();
    render_view();
    times.push_back(ms_since(start));
  }
  display_buffer = nullptr;
  return timing_of(times);
}

// The bench's own client: key events sent to a window and rows of it read back.
class x_client {
 public:
  explicit x_client(const std::string& display)
      : connection_(xcb_connect(display.c_str(), nullptr)) {}
  ~x_client() { xcb_disconnect(connection_); }
  x_client(const x_client&) = delete;
  x_client& operator=(const x_client&) = delete;

  // The keycode that gives keysym without modifiers, or 0.
  xcb_keycode_t keycode(xcb_keysym_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> mapping(
        xcb_get_keyboard_mapping_reply(
            connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, count),
            nullptr),
        &std::free);
    if (!mapping) return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    for (int k = 0; k < count; ++k)
      if (syms[k * mapping->keysyms_per_keycode] == keysym)
        return static_cast<xcb_keycode_t>(setup->min_keycode + k);
    return 0;
  }

  // A press and a release of the key, as the server would deliver them to window.
  void press(xcb_window_t window, xcb_keycode_t key) {
    for (std::uint8_t type : {XCB_KEY_PRESS, XCB_KEY_RELEASE}) {
      xcb_key_press_event_t event = {};
      event.response_type = type;
      event.detail = key;
      event.time = XCB_CURRENT_TIME;
      event.root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
      event.event = window;
      event.child = XCB_NONE;
      event.same_screen = 1;
      xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                     reinterpret_cast<const char*>(&event));
    }
    xcb_flush(connection_);
  }

  // Row y of window as bytes; empty when it cannot be read.
  std::vector<std::uint8_t> row(xcb_window_t window, int y, int width) {
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
        xcb_get_image_reply(connection_,
                            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0,
                                          static_cast<std::int16_t>(y),
                                          static_cast<std::uint16_t>(width), 1, ~0u),
                            nullptr),
        &std::free);
    if (!image) return {};
    const std::uint8_t* data = xcb_get_image_data(image.get());
    return {data, data + xcb_get_image_data_length(image.get())};
  }

 private:
  xcb_connection_t* connection_;
};

// Milliseconds from sending the key to the changed row; negative when it did not change.
double key_to_frame(x_client& client, xcb_window_t window, xcb_keycode_t key, int y, int width) {
  const std::vector<std::uint8_t> before = client.row(window, y, width);
  const auto start = clock_type::now();
  client.press(window, key);
  while (ms_since(start) < 10000) {
    if (client.row(window, y, width) != before) return ms_since(start);
    // A short rest between two reads, so that the poll leaves the server and the program a core.
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return -1.0;
}

struct program_case {
  int view_width, view_height;
  bool shrunk;  // on a screen of the view's size, which the framed window does not fit
};

// Key to frame in modes 1 and 2 for the case, each the median of presses; false when a run failed.
bool measure(const std::string& path, const program_case& c, int presses, timing* mode_ms) {
  const std::string screen = c.shrunk ? std::to_string(c.view_width) + "x" +
                                            std::to_string(c.view_height) + "x24"
                                      : std::to_string(c.view_width + 64) + "x" +
                                            std::to_string(c.view_height + 128) + "x24";
  xvfb server(screen);
  if (server.display().empty()) return false;
  x_connection x(server.display());
  x_client client(server.display());
  const xcb_keycode_t left = client.keycode(keysym_left);
  const xcb_keycode_t space = client.keycode(keysym_space);
  if (!x.ok() || left == 0 || space == 0) return false;
  child_process program(GLOWPEEK_BINARY,
                        {"glowpeek", path, "width", std::to_string(c.view_width), "height",
                         std::to_string(c.view_height)},
                        child_environment(server.display()));
  xcb_window_t window = 0;
  for (const auto start = clock_type::now(); window == 0 && ms_since(start) < 30000;) {
    window = x.find_window(program_title(path).c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  int wx = 0, wy = 0, width = 0, height = 0;
  bool ok = window != 0 && x.geometry(window, &wx, &wy, &width, &height);
  // The start view needs the display tone and a first step; a second's rest covers both.
  std::this_thread::sleep_for(std::chrono::seconds(4));
  if (ok && c.shrunk) std::printf("  window %dx%d on a screen of %s\n", width, height, screen.c_str());
  const int y = height / 2;
  for (int mode = 1; ok && mode <= 2; ++mode) {
    if (mode == 2) {
      ok = key_to_frame(client, window, space, y, width) >= 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    std::vector<double> times;
    for (int i = 0; ok && i < presses; ++i) {
      const double ms = key_to_frame(client, window, left, y, width);
      ok = ms >= 0;
      times.push_back(ms);
      // Room for the step and the paint to end before the next press.
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    if (ok) mode_ms[mode - 1] = timing_of(times);
  }
  program.signal(SIGTERM);
  program.wait();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const int presses = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("glowpeek_key_to_frame_" + std::to_string(getpid()) + ".hdr"))
                               .string();
  if (!rgbe_bench::write_picture(path, picture_width, picture_height, true)) {
    std::fprintf(stderr, "%s: cannot write the picture\n", path.c_str());
    return 1;
  }
  picture.load(path.c_str());
  lightmap.picture = &picture;
  spheremap.picture = &picture;
  picture.set_tone(initial_gamma, initial_exposure);

  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  sched_getaffinity(0, sizeof cpus, &cpus);
  std::printf("cpus %d, %d presses a mode\n", CPU_COUNT(&cpus), presses);
  bool failed = false;
  for (const program_case& c : {program_case{1920, 1080, false}, program_case{1920, 1080, true},
                                program_case{3840, 2160, false}, program_case{3840, 2160, true}}) {
    const timing steps[2] = {step_ms(c.view_width, c.view_height, 1, presses),
                             step_ms(c.view_width, c.view_height, 2, presses)};
    timing frames[2];
    std::printf("view %dx%d, window %s:\n", c.view_width, c.view_height,
                c.shrunk ? "shrunk to fit the screen" : "at the view's size");
    if (!measure(path, c, presses, frames)) {
      std::printf("  a run failed\n");
      failed = true;
      continue;
    }
    for (int m = 0; m < 2; ++m)
      std::printf("  mode %d: key to frame %7.2f ms (least %7.2f), step %7.2f ms (least %7.2f), "
                  "ratio %.2f (of the least: %.2f)\n",
                  m + 1, frames[m].median_ms, frames[m].least_ms, steps[m].median_ms,
                  steps[m].least_ms, frames[m].median_ms / steps[m].median_ms,
                  frames[m].least_ms / steps[m].least_ms);
  }
  std::filesystem::remove(path);
  return failed ? 1 : 0;
}
