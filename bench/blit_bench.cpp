// Speed of the blit alone: ScalePixelArray of a view's display buffer into an image of the
// window's pixel format, at the view's own size and shrunk to fit a screen of the view's size, on
// the worker pool, on one thread, and the straight reference (one channel at a time, one thread).
// The threads are the CPUs the process may run on.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <cstdint>
#include <vector>

#include "image/worker_pool.h"
#include "platform/cybergraphics.h"

namespace {

// Destination sizes of a framed window that was shrunk to fit: a few pixels less each way.
struct blit_size {
  int width, height, dest_width, dest_height;
};

constexpr blit_size sizes[] = {
    {1920, 1080, 1920, 1080}, {1920, 1080, 1856, 1044},
    {3840, 2160, 3840, 2160}, {3840, 2160, 3776, 2124},
};

void blit(benchmark::State& state) {
  const blit_size& s = sizes[state.range(0)];
  set_worker_count(state.range(1) != 0 ? 1 : 0);
  const auto scale = state.range(1) == 2 ? scale_pixel_array_reference : ScalePixelArray;
  std::vector<std::uint8_t> bytes(std::size_t(s.width) * s.height * 4);
  std::uint32_t seed = 1;
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
  QImage image(s.dest_width, s.dest_height, QImage::Format_RGB32);
  for (auto _ : state) {
    QPainter painter(&image);
    RastPort port;
    port.painter = &painter;
    benchmark::DoNotOptimize(scale(bytes.data(), s.width, s.height, s.width * 4, &port,
                                             0, 0, s.dest_width, s.dest_height, RECTFMT_RGBA));
  }
  set_worker_count(0);
  state.SetLabel(std::to_string(s.width) + "x" + std::to_string(s.height) + " to " +
                 std::to_string(s.dest_width) + "x" + std::to_string(s.dest_height) +
                 (state.range(1) == 2   ? ", reference"
                  : state.range(1) == 1 ? ", one thread"
                                        : ", worker pool"));
}

BENCHMARK(blit)->ArgsProduct({{0, 1, 2, 3}, {0, 1, 2}})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
