/*
 * Renders the view expected for a file in this process, then launches the program on that file and
 * polls its window until a screenshot contains the same pixels. start_view works through the
 * global picture, camera and display variables, so calls must not overlap. Its result goes to
 * time_to_start_view, which gives up after 30 s and reads the peak memory while the child still
 * runs.
 */
#include "bench/start_view_timing.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include "image/zero_filled_store.h"
#include "picture/picture_loader.h"
#include "tests/support/child_environment.h"
#include "tests/support/child_process.h"
#include "tests/support/program_title.h"
#include "tests/support/x_connection.h"
#include "view/camera.h"
#include "view/display_buffer.h"
#include "view/display_tone.h"
#include "view/render_view.h"
#include "view/start_mode.h"
#include "view/view_state.h"
#include "view/viewed_picture.h"

namespace start_view_timing {

namespace {

using clock_type = std::chrono::steady_clock;

// Whether the view appears in the shot pixel for pixel. Once found, *ox and *oy keep its place.
bool shows_view(const std::vector<std::uint32_t>& shot, int shot_width, int shot_height,
                const std::vector<std::uint32_t>& view, int* ox, int* oy) {
  if (shot.size() < std::size_t(shot_width) * shot_height) return false;
  // Compares row by row, since the shot's rows are shot_width long and the view's only view_width.
  // All 32 bits of a pixel count, the top byte included.
  auto matches_at = [&](int x0, int y0) {
    for (int y = 0; y < view_height; ++y)
      if (std::memcmp(&shot[std::size_t(y0 + y) * shot_width + x0],
                      &view[std::size_t(y) * view_width], std::size_t{view_width} * 4) != 0)
        return false;
    return true;
  };
  // A negative *ox means that the place is not known yet; a known place is the only one tested.
  // Otherwise a 1290 x 750 shot leaves x0 from 0 to 10 and y0 from 0 to 30, 341 places.
  if (*ox >= 0) return matches_at(*ox, *oy);
  // The frame around the view is a few pixels wide.
  for (int y0 = 0; y0 + view_height <= shot_height && y0 < 64; ++y0)
    for (int x0 = 0; x0 + view_width <= shot_width && x0 < 64; ++x0)
      if (matches_at(x0, y0)) {
        *ox = x0;
        *oy = y0;
        return true;
      }
  return false;
}

}  // namespace

std::vector<std::uint32_t> start_view(const std::string& path) {
  const read_outcome outcome = load_picture(picture, path.c_str());
  if (picture.pixels == nullptr) return {};
  lightmap.picture = &picture;
  spheremap.picture = &picture;
  picture.set_tone(initial_gamma,
                   outcome.display_encoded ? display_encoded_exposure : initial_exposure);
  reset_view();
  render_mode = start_mode(outcome.says_latlong, picture.width, picture.height);
  std::vector<std::uint32_t> buffer(std::size_t{view_width} * view_height);
  display_width = view_width;
  display_height = view_height;
  display_buffer = buffer.data();
  render_view();
  // The global must not keep pointing into a vector that the caller will own.
  display_buffer = nullptr;
  release_pixel_store(picture.pixels);
  picture.pixels = nullptr;
  for (std::uint32_t& pixel : buffer) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(&pixel);
    // The bytes lie in memory as red, green, blue, so 10 20 30 (hex) becomes 0x00102030. b points
    // into the pixel being replaced; all three bytes are read before the assignment stores.
    pixel = std::uint32_t{b[0]} << 16 | std::uint32_t{b[1]} << 8 | b[2];
  }
  return buffer;
}

double peak_resident_mib(pid_t pid) {
  std::FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (status == nullptr) return -1.0;
  char line[256];
  double mib = -1.0;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    long kib = 0;
    // VmHWM is the highest resident size so far, in KiB: 524288 gives 512.0 MiB. Without such a
    // line the result stays -1.0.
    if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) mib = static_cast<double>(kib) / 1024.0;
  }
  std::fclose(status);
  return mib;
}

double time_to_start_view(const std::string& display, const std::string& path,
                          const std::vector<std::uint32_t>& view, double* peak_mib) {
  x_connection x(display);
  if (!x.ok()) return -1.0;
  // The clock starts after this process has its own X connection, which therefore does not count.
  // When that connection fails, *peak_mib is left untouched.
  const auto start = clock_type::now();
  child_process program(GLOWPEEK_BINARY,
                        {"glowpeek", path, "width", std::to_string(view_width), "height",
                         std::to_string(view_height)},
                        child_environment(display));
  int ox = -1;
  int oy = -1;
  double elapsed = -1.0;
  while (clock_type::now() - start < std::chrono::seconds(30)) {
    // Zero means that no window has this title yet, so the loop tries again after the pause.
    const xcb_window_t window = x.find_window(program_title(path).c_str());
    if (window != 0) {
      int w = 0;
      int h = 0;
      const std::vector<std::uint32_t> shot = x.screenshot(window, &w, &h);
      if (shows_view(shot, w, h, view, &ox, &oy)) {
        // Taken after the screenshot and the comparison, so the time includes both.
        elapsed = std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  *peak_mib = peak_resident_mib(program.pid());
  // An ended process no longer reports VmHWM, so the reading comes before the signal.
  program.signal(SIGTERM);
  program.wait();
  return elapsed;
}

// Sorts its own copy and needs at least one value. An even count gives the upper middle one: {1,
// 2, 3, 4} gives 3.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Follows the affinity mask, not the machine: under taskset -c 0,1 it gives 2.
int cpus_allowed() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  sched_getaffinity(0, sizeof cpus, &cpus);
  return CPU_COUNT(&cpus);
}

}  // namespace start_view_timing
