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
#include "bench/start_view_timing.h"
#include "tests/support/xvfb.h"

namespace {

using clock_type = std::chrono::steady_clock;

using start_view_timing::median;
using start_view_timing::start_view;
using start_view_timing::time_to_start_view;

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
  // The 16384 x 8192 picture has a target on all cores only.
  const picture_case cases[] = {{8192, 4096, 0.25, 0.5}, {16384, 8192, 0.3, 0.3}};
  int status = 0;
  for (const picture_case& c : cases) {
    if (!measure(c, runs, server.display(), start_view_timing::cpus_allowed())) status = 1;
  }
  return status;
}
