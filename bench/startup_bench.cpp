// Start-up of the whole program under Xvfb: from launch to the first screenshot of the window
// that shows the complete start view, for a 1280 x 720 view of an 8192 x 4096 and of a
// 16384 x 8192 run-length picture, beside stb_image's stbi_loadf decoding the same file, in one
// run. Prints the median of each, their ratio against its target, and the program's peak
// resident memory beyond the pixel store.
//
//   bench_startup [runs]     (run it under taskset -c 0,1 for the two-core figure)
#include <sched.h>
#include <stb_image.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/rgbe_bench_picture.h"
#include "image/zero_filled_store.h"
#include "tests/support/child_environment.h"
#include "tests/support/child_process.h"
#include "tests/support/x_connection.h"
#include "tests/support/xvfb.h"
#include "view/camera.h"
#include "view/display_buffer.h"
#include "view/display_tone.h"
#include "view/render_view.h"
#include "view/view_state.h"
#include "view/viewed_picture.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr int view_width = 1280;
constexpr int view_height = 720;

// The start view as the program renders it, as 0xRRGGBB values like a screenshot's. The
// picture's store is released afterwards, so that it does not stay beside the program's.
std::vector<std::uint32_t> start_view(const std::string& path) {
  release_pixel_store(picture.pixels);
  picture.pixels = nullptr;
  picture.load(path.c_str());
  lightmap.picture = &picture;
  spheremap.picture = &picture;
  picture.set_tone(initial_gamma, initial_exposure);
  reset_view();
  std::vector<std::uint32_t> buffer(std::size_t{view_width} * view_height);
  display_width = view_width;
  display_height = view_height;
  display_buffer = buffer.data();
  render_view();
  display_buffer = nullptr;
  release_pixel_store(picture.pixels);
  picture.pixels = nullptr;
  for (std::uint32_t& pixel : buffer) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(&pixel);
    pixel = std::uint32_t{b[0]} << 16 | std::uint32_t{b[1]} << 8 | b[2];
  }
  return buffer;
}

// Whether the view appears in the shot pixel for pixel. Once found, *ox and *oy keep its place.
bool shows_view(const std::vector<std::uint32_t>& shot, int shot_width, int shot_height,
                const std::vector<std::uint32_t>& view, int* ox, int* oy) {
  if (shot.size() < std::size_t(shot_width) * shot_height) return false;
  auto matches_at = [&](int x0, int y0) {
    for (int y = 0; y < view_height; ++y)
      if (std::memcmp(&shot[std::size_t(y0 + y) * shot_width + x0],
                      &view[std::size_t(y) * view_width], std::size_t{view_width} * 4) != 0)
        return false;
    return true;
  };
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

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The peak resident memory of a running process in MiB, from /proc; negative when unknown.
double peak_resident_mib(pid_t pid) {
  std::FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (status == nullptr) return -1.0;
  char line[256];
  double mib = -1.0;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    long kib = 0;
    if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) mib = static_cast<double>(kib) / 1024.0;
  }
  std::fclose(status);
  return mib;
}

// Milliseconds from the launch to the first screenshot showing the start view; negative when
// it never came. *peak_mib gets the program's peak resident memory by then.
double time_to_start_view(const std::string& display, const std::string& path,
                          const std::vector<std::uint32_t>& view, double* peak_mib) {
  x_connection x(display);
  if (!x.ok()) return -1.0;
  const auto start = clock_type::now();
  child_process program(GLOWPEEK_BINARY,
                        {"glowpeek", path, "width", std::to_string(view_width), "height",
                         std::to_string(view_height)},
                        child_environment(display));
  int ox = -1;
  int oy = -1;
  double elapsed = -1.0;
  while (clock_type::now() - start < std::chrono::seconds(30)) {
    const xcb_window_t window = x.find_window("Vorudoviru");
    if (window != 0) {
      int w = 0;
      int h = 0;
      const std::vector<std::uint32_t> shot = x.screenshot(window, &w, &h);
      if (shows_view(shot, w, h, view, &ox, &oy)) {
        elapsed = std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  *peak_mib = peak_resident_mib(program.pid());
  program.signal(SIGTERM);
  program.wait();
  return elapsed;
}

double time_stb(const std::string& path) {
  const auto start = clock_type::now();
  int width = 0;
  int height = 0;
  int channels = 0;
  float* pixels = stbi_loadf(path.c_str(), &width, &height, &channels, 3);
  const double elapsed =
      std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
  if (pixels == nullptr) return -1.0;
  stbi_image_free(pixels);
  return elapsed;
}

// One picture's runs, alternating with stbi_loadf; false when a run failed.
struct picture_case {
  std::uint32_t width;
  std::uint32_t height;
  double target;  // the ratio to stbi_loadf to stay within, on all cores
  double two_core_target;
};

bool measure(const picture_case& c, int runs, const std::string& display, int cpus) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("glowpeek_startup_" + std::to_string(getpid()) + ".hdr"))
                               .string();
  if (!rgbe_bench::write_picture(path, c.width, c.height, true)) {
    std::fprintf(stderr, "%s: cannot write the picture\n", path.c_str());
    return false;
  }
  const std::vector<std::uint32_t> view = start_view(path);

  // Warm the page cache and the program's own files once; then alternate the two, so that both
  // see the same state of the machine.
  time_stb(path);
  double peak_mib = 0.0;
  time_to_start_view(display, path, view, &peak_mib);
  std::vector<double> ours;
  std::vector<double> theirs;
  std::vector<double> peaks;
  for (int i = 0; i < runs; ++i) {
    ours.push_back(time_to_start_view(display, path, view, &peak_mib));
    peaks.push_back(peak_mib);
    theirs.push_back(time_stb(path));
  }
  std::filesystem::remove(path);

  if (*std::min_element(ours.begin(), ours.end()) < 0.0 ||
      *std::min_element(theirs.begin(), theirs.end()) < 0.0) {
    std::fprintf(stderr, "%u x %u: a run failed\n", c.width, c.height);
    return false;
  }
  const double ours_ms = median(ours);
  const double theirs_ms = median(theirs);
  const double ratio = ours_ms / theirs_ms;
  const double target = cpus <= 2 ? c.two_core_target : c.target;
  const double store_mib = double(c.width) * c.height * 12 / (1 << 20);
  const double peak = *std::max_element(peaks.begin(), peaks.end());
  std::printf("%u x %u picture, %d cpus, %d runs\n", c.width, c.height, cpus, runs);
  std::printf("  launch to complete start view: %8.1f ms (median)\n", ours_ms);
  std::printf("  stbi_loadf of the same file:   %8.1f ms (median)\n", theirs_ms);
  std::printf("  ratio: %.3f (target <= %.2f: %s)\n", ratio, target,
              ratio <= target ? "met" : "MISSED");
  std::printf(
      "  peak resident memory at the start view: %.0f MiB, the %.0f MiB store and %.0f MiB\n", peak,
      store_mib, peak - store_mib);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  // Room for the framed 1280 x 720 view.
  xvfb server("1920x1080x24");
  if (server.display().empty()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  sched_getaffinity(0, sizeof cpus, &cpus);
  // The 16384 x 8192 picture has a target on all cores only.
  const picture_case cases[] = {{8192, 4096, 0.25, 0.5}, {16384, 8192, 0.3, 0.3}};
  int status = 0;
  for (const picture_case& c : cases) {
    if (!measure(c, runs, server.display(), CPU_COUNT(&cpus))) status = 1;
  }
  return status;
}
