// Start-up of the whole program under Xvfb: from launch to the first screenshot of the window
// that shows the complete start view, for an 8192 x 4096 run-length picture and a 1280 x 720
// view, beside stb_image's stbi_loadf decoding the same file, in one run. Prints the median of
// each and their ratio.
//
//   bench_startup [runs]     (run it under taskset -c 0,1 for the two-core figure)
#include <stb_image.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/rgbe_bench_picture.h"
#include "bench/start_view_timing.h"
#include "tests/support/xvfb.h"

namespace {

using clock_type = std::chrono::steady_clock;
using start_view_timing::median;

constexpr std::uint32_t picture_width = 8192;
constexpr std::uint32_t picture_height = 4096;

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

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("glowpeek_startup_" + std::to_string(getpid()) + ".hdr"))
                               .string();
  if (!rgbe_bench::write_picture(path, picture_width, picture_height, true)) {
    std::fprintf(stderr, "%s: cannot write the picture\n", path.c_str());
    return 1;
  }
  const std::vector<std::uint32_t> view = start_view_timing::start_view(path);

  // Room for the framed 1280 x 720 view.
  xvfb server("1920x1080x24");
  if (server.display().empty()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    std::filesystem::remove(path);
    return 1;
  }

  // Warm the page cache and the program's own files once; then alternate the two, so that both
  // see the same state of the machine.
  time_stb(path);
  double peak_mib = 0.0;
  start_view_timing::time_to_start_view(server.display(), path, view, &peak_mib);
  std::vector<double> ours;
  std::vector<double> theirs;
  std::vector<double> peaks;
  for (int i = 0; i < runs; ++i) {
    ours.push_back(start_view_timing::time_to_start_view(server.display(), path, view, &peak_mib));
    peaks.push_back(peak_mib);
    theirs.push_back(time_stb(path));
  }
  std::filesystem::remove(path);

  if (*std::min_element(ours.begin(), ours.end()) < 0.0 ||
      *std::min_element(theirs.begin(), theirs.end()) < 0.0) {
    std::fprintf(stderr, "a run failed\n");
    return 1;
  }
  const double ours_ms = median(ours);
  const double theirs_ms = median(theirs);
  std::printf("cpus %d, %d runs\n", start_view_timing::cpus_allowed(), runs);
  std::printf("launch to complete start view: %8.1f ms (median)\n", ours_ms);
  std::printf("stbi_loadf of the same file:   %8.1f ms (median)\n", theirs_ms);
  std::printf("ratio: %.3f\n", ours_ms / theirs_ms);
  std::printf("peak resident memory at the start view: %.0f MiB (the pixel store: %.0f MiB)\n",
              *std::max_element(peaks.begin(), peaks.end()),
              double{picture_width} * picture_height * 12 / (1 << 20));
  return 0;
}
