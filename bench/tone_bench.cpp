// Speed of the tone pass on a full-size picture: the display tone (gamma 1/2.2) and a brightness
// step (gamma 1), straight and fast side by side, beside a single-threaded memcpy of the same
// store, which is what a pass that reads and writes every pixel once cannot beat per thread.
//
// The threads are the CPUs the process may run on: run under taskset to choose them.
#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/rgbe_bench_picture.h"
#include "image/bmp_float.h"
#include "image/tone_pass.h"
#include "image/worker_pool.h"
#include "image/zero_filled_store.h"

namespace {

constexpr std::int32_t width = 8192, height = 4096;
constexpr std::size_t count = static_cast<std::size_t>(width) * height;
const float display_gamma = std::bit_cast<float>(0x3EE8BA2Fu);  // 1 / 2.2

float decoded(std::uint8_t mantissa, std::uint8_t exponent) {
  return exponent == 0 ? 0.0f : std::ldexp(static_cast<float>(mantissa), exponent - 136);
}

// The decoded pixels of the benchmark's Radiance picture, made once.
const std::vector<color>& pristine() {
  static const std::vector<color> pixels = [] {
    std::vector<color> p(count);
    for (std::uint32_t y = 0; y < static_cast<std::uint32_t>(height); ++y) {
      for (std::uint32_t x = 0; x < static_cast<std::uint32_t>(width); ++x) {
        const rgbe_bench::pixel q = rgbe_bench::pixel_at(x, y);
        p[y * static_cast<std::size_t>(width) + x] =
            color{decoded(q[0], q[3]), decoded(q[1], q[3]), decoded(q[2], q[3])};
      }
    }
    return p;
  }();
  return pixels;
}

// The picture as the viewer holds it: a pixel store of its own, already written.
struct picture_fixture {
  bmp_float picture;
  explicit picture_fixture(std::int32_t w = width, std::int32_t h = height) {
    picture.width = w;
    picture.height = h;
    picture.pixels = static_cast<color*>(allocate_pixel_store(
        static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * sizeof(color)));
    restore();
  }
  void restore() {
    const std::size_t n = static_cast<std::size_t>(picture.width) * picture.height;
    std::memcpy(picture.pixels, pristine().data(), n * sizeof(color));
  }
};

void report(benchmark::State& state, std::size_t pixels) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(pixels * sizeof(color)));
  state.counters["threads"] = static_cast<double>(worker_count());
}

// The display tone on freshly decoded values, each time: its memo serves decoded values only.
void display_tone(benchmark::State& state, bool fast, std::int32_t w, std::int32_t h) {
  picture_fixture f(w, h);
  const std::size_t n = static_cast<std::size_t>(w) * h;
  for (auto _ : state) {
    state.PauseTiming();
    f.restore();
    state.ResumeTiming();
    if (fast) {
      f.picture.set_tone(display_gamma, 0.5f);
    } else {
      tone_pass_reference(f.picture.pixels, n, display_gamma, 0.5f);
    }
    benchmark::DoNotOptimize(f.picture.pixels[n / 2]);
  }
  report(state, n);
}

// Brightness up and down in turn, so that the values neither overflow nor drain away.
void brightness_step(benchmark::State& state, bool fast) {
  picture_fixture f;
  bool up = true;
  for (auto _ : state) {
    const float exposure = up ? 2.0f : 0.5f;
    up = !up;
    if (fast) {
      f.picture.set_tone(1.0f, exposure);
    } else {
      tone_pass_reference(f.picture.pixels, count, 1.0f, exposure);
    }
    benchmark::DoNotOptimize(f.picture.pixels[count / 2]);
  }
  report(state, count);
}

void memcpy_store(benchmark::State& state) {
  picture_fixture f;
  std::vector<color> target(count);  // written once here, so its pages exist before timing
  for (auto _ : state) {
    std::memcpy(target.data(), f.picture.pixels, count * sizeof(color));
    benchmark::DoNotOptimize(target[count / 2]);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(count * sizeof(color)));
}

BENCHMARK_CAPTURE(display_tone, reference, false, width, height)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK_CAPTURE(display_tone, fast, true, width, height)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(brightness_step, reference, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK_CAPTURE(brightness_step, fast, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(memcpy_store)->Unit(benchmark::kMillisecond)->UseRealTime();
// A picture of one worker range: what a fresh memo per call costs beside the pass itself.
BENCHMARK_CAPTURE(display_tone, reference_256x256, false, 256, 256)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(display_tone, fast_256x256, true, 256, 256)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
