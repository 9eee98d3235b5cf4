// The render step per mode on an 8192 x 4096 picture at 1280 x 720, 1920 x 1080 and 3840 x 2160: the row
// fills on the worker pool (all the CPUs this process may use: run under taskset to choose),
// the same on one thread, on the pool without the AVX-512 arc functions, and the straight
// per-pixel reference, side by side in one run; and the save of a 1920 x 1080 view in modes 1
// and 2: its export image (fast and reference) and the PNG file written from it. Wall-clock
// times, since the pool's threads do the work.
//
// Afterwards (alone with --ratios_only, not at all with --no_ratios) the step's ratios to the reference in modes 1 and 2,
// each from one run: at 1920 x 1080 on 2 threads, with and without the AVX-512 paths, and at
// 3840 x 2160 on every CPU against the reference on one.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "view/camera.h"
#include "view/display_buffer.h"
#include "view/export_image.h"
#include "view/render_view.h"
#include "view/view_state.h"
#include "view/viewed_picture.h"
#include "image/worker_pool.h"
#include "image/zero_filled_store.h"
#include "math/avx2_switch.h"
#include "picture/png_writer.h"

namespace {

// An 8192 x 4096 picture of random floats, made once; pictures are sampled alike whatever they
// show, so its content does not matter to the timing.
void ensure_picture() {
  if (picture.pixels != nullptr) return;
  picture.width = 8192;
  picture.height = 4096;
  const std::size_t count = std::size_t{8192} * 4096;
  picture.pixels = static_cast<color*>(allocate_pixel_store(count * sizeof(color)));
  std::mt19937 random(1);
  std::uniform_real_distribution<float> channel(0.0f, 1.2f);
  for (std::size_t i = 0; i < count; ++i) {
    picture.pixels[i] = {channel(random), channel(random), channel(random)};
  }
  lightmap.picture = &picture;
  spheremap.picture = &picture;
}

std::vector<std::uint32_t> buffer;

// The start view, turned a little so that no symmetry helps either path.
void set_view(std::int32_t mode, std::int32_t width, std::int32_t height) {
  ensure_picture();
  reset_view();
  render_mode = mode;
  display_width = width;
  display_height = height;
  buffer.assign(static_cast<std::size_t>(display_width) * display_height, 0);
  display_buffer = buffer.data();
  yaw = 20.0f;
  pitch = -10.0f;
}

void set_view(const benchmark::State& state) {
  set_view(static_cast<std::int32_t>(state.range(0)), static_cast<std::int32_t>(state.range(1)),
           static_cast<std::int32_t>(state.range(2)));
}

void label(benchmark::State& state, const char* path) {
  state.SetLabel(std::string(path) + ", mode " + std::to_string(state.range(0)) + ", " +
                 std::to_string(worker_count()) + " threads");
  state.SetItemsProcessed(state.iterations() * state.range(1) * state.range(2));
}

// The widest path that the switches allow.
const char* fill_path() {
  if (avx512_enabled()) return "row fills, AVX2 with AVX-512 arcs";
  return avx2_enabled() ? "row fills, AVX2" : "row fills, scalar";
}

void render_fast(benchmark::State& state) {
  set_view(state);
  set_worker_count(0);
  for (auto _ : state) {
    render_view();
    benchmark::DoNotOptimize(display_buffer);
  }
  label(state, fill_path());
}

void render_fast_one_thread(benchmark::State& state) {
  set_view(state);
  set_worker_count(1);
  for (auto _ : state) {
    render_view();
    benchmark::DoNotOptimize(display_buffer);
  }
  label(state, fill_path());
  set_worker_count(0);
}

void render_fast_avx2(benchmark::State& state) {
  set_view(state);
  set_worker_count(0);
  allow_avx512(false);
  for (auto _ : state) {
    render_view();
    benchmark::DoNotOptimize(display_buffer);
  }
  label(state, fill_path());
  allow_avx512(true);
}

void render_fast_portable(benchmark::State& state) {
  set_view(state);
  set_worker_count(0);
  allow_avx2(false);
  for (auto _ : state) {
    render_view();
    benchmark::DoNotOptimize(display_buffer);
  }
  label(state, "row fills, portable");
  allow_avx2(true);
}

void render_reference(benchmark::State& state) {
  set_view(state);
  for (auto _ : state) {
    render_view_reference();
    benchmark::DoNotOptimize(display_buffer);
  }
  state.SetLabel("per-pixel reference, mode " + std::to_string(state.range(0)) + ", 1 thread");
  state.SetItemsProcessed(state.iterations() * state.range(1) * state.range(2));
}

void view_sizes(benchmark::internal::Benchmark* b) {
  for (int mode : {1, 2, 0}) {
    b->Args({mode, 1280, 720});
    b->Args({mode, 1920, 1080});
    b->Args({mode, 3840, 2160});
  }
  b->ArgNames({"mode", "width", "height"});
  b->Unit(benchmark::kMillisecond);
  b->UseRealTime();
}

BENCHMARK(render_fast)->Apply(view_sizes);
BENCHMARK(render_fast_one_thread)->Apply(view_sizes);
BENCHMARK(render_fast_avx2)->Apply(view_sizes);
BENCHMARK(render_fast_portable)->Apply(view_sizes);
BENCHMARK(render_reference)->Apply(view_sizes);

// The export image of the S key, as the save builds it before writing.
void export_fast(benchmark::State& state) {
  set_view(state);
  set_worker_count(0);
  render_view();
  for (auto _ : state) {
    argb_image image{0, 0, nullptr};
    if (render_export_image(image) != export_outcome::made) state.SkipWithError("no image");
    benchmark::DoNotOptimize(image.pixels);
    release_export_image(image);
  }
  label(state, "export image, row fills");
}

void export_reference(benchmark::State& state) {
  set_view(state);
  render_view();
  for (auto _ : state) {
    argb_image image{0, 0, nullptr};
    if (render_export_image_reference(image) != export_outcome::made)
      state.SkipWithError("no image");
    benchmark::DoNotOptimize(image.pixels);
    release_export_image(image);
  }
  state.SetLabel("export image, per-pixel reference, mode " + std::to_string(state.range(0)));
}

// The whole save after the requester: export image, PNG encoding and the file, renamed into
// place in the temporary folder.
void save_view_to_png(benchmark::State& state) {
  set_view(state);
  set_worker_count(0);
  render_view();
  const std::string target = (std::filesystem::temp_directory_path() /
                              ("glowpeek_bench_save_" + std::to_string(getpid()) + ".png"))
                                 .string();
  for (auto _ : state) {
    argb_image image{0, 0, nullptr};
    if (render_export_image(image) != export_outcome::made) state.SkipWithError("no image");
    std::string reason;
    if (!write_png(image, target.c_str(), false, &reason)) state.SkipWithError(reason.c_str());
    release_export_image(image);
  }
  std::filesystem::remove(target);
  label(state, "export image and PNG file");
}

void save_sizes(benchmark::internal::Benchmark* b) {
  for (int mode : {1, 2}) b->Args({mode, 1920, 1080});
  b->ArgNames({"mode", "width", "height"});
  b->Unit(benchmark::kMillisecond);
  b->UseRealTime();
}

}  // namespace

BENCHMARK(export_fast)->Apply(save_sizes);
BENCHMARK(export_reference)->Apply(save_sizes);
BENCHMARK(save_view_to_png)->Apply(save_sizes);

namespace {

// The fastest of runs calls of step, in milliseconds, after one call to warm the caches and the
// pool.
double best_ms(int runs, const std::function<void()>& step) {
  step();
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    step();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

double fast_ms(std::size_t threads) {
  set_worker_count(threads);
  const double ms = best_ms(20, [] { render_view(); });
  set_worker_count(0);
  return ms;
}

void print_ratios() {
  std::printf("\nRender step against the per-pixel reference (%zu CPUs; AVX2 %s, AVX-512 %s)\n",
              worker_count(), avx2_enabled() ? "yes" : "no", avx512_enabled() ? "yes" : "no");
  std::printf("%-4s %-9s %-8s %-15s %10s %12s %7s %6s\n", "mode", "view", "threads", "path",
              "step ms", "reference ms", "ratio", "goal");
  for (const std::int32_t mode : {1, 2}) {
    set_view(mode, 1920, 1080);
    const double reference = best_ms(3, [] { render_view_reference(); });
    const bool wide = avx512_enabled();
    const double widest = fast_ms(2);
    allow_avx512(false);
    const double avx2 = fast_ms(2);
    allow_avx512(true);
    std::printf("%-4d %-9s %-8d %-15s %10.2f %12.1f %7.4f %6s\n", mode, "1920x1080", 2,
                wide ? "AVX-512" : "AVX2", widest, reference, widest / reference, "0.125");
    if (wide) {
      std::printf("%-4d %-9s %-8d %-15s %10.2f %12.1f %7.4f %6s\n", mode, "1920x1080", 2,
                  "AVX2 only", avx2, reference, avx2 / reference, "0.125");
    }

    set_view(mode, 3840, 2160);
    const double big_reference = best_ms(2, [] { render_view_reference(); });
    const double all = fast_ms(0);
    allow_avx512(false);
    const double all_avx2 = fast_ms(0);
    allow_avx512(true);
    std::printf("%-4d %-9s %-8zu %-15s %10.2f %12.1f %7.4f %6s\n", mode, "3840x2160",
                worker_count(), wide ? "AVX-512" : "AVX2", all, big_reference, all / big_reference,
                "0.025");
    if (wide) {
      std::printf("%-4d %-9s %-8zu %-15s %10.2f %12.1f %7.4f %6s\n", mode, "3840x2160",
                  worker_count(), "AVX2 only", all_avx2, big_reference, all_avx2 / big_reference,
                  "0.025");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool ratios_only = false;
  bool ratios = true;
  std::vector<char*> arguments;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--ratios_only") == 0) {
      ratios_only = true;
    } else if (std::strcmp(argv[i], "--no_ratios") == 0) {
      ratios = false;
    } else {
      arguments.push_back(argv[i]);
    }
  }
  if (!ratios_only) {
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  }
  if (ratios) print_ratios();
  return 0;
}
