// What the load-time statistics cost: an 8192 x 4096 picture loaded whole with the statistics
// in a pass of their own and without them, loaded and given the display tone with the statistics
// gathered in the tone's pass and without them, and, on a loaded store, the statistics alone (on
// the worker pool and, for the reference without the vector path, on one thread) and the display
// tone with and without the statistics in its pass. For a run-length Radiance file, a flat one and
// a PFM file of the same values (the quickest file to read, so the statistics' largest share).
// Each figure is the median of several runs; the shares of the load time are printed for each
// file, with the load average before and after.
//
// The threads are the CPUs the process may run on: run under taskset to choose them.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <utility>
#include <string>
#include <vector>

#include "bench/median_reporter.h"
#include "bench/rgbe_bench_picture.h"
#include "image/bmp_float.h"
#include "image/worker_pool.h"
#include "picture/picture_loader.h"
#include "picture/picture_statistics.h"
#include "view/display_tone.h"

namespace {

constexpr std::uint32_t picture_width = 8192;
constexpr std::uint32_t picture_height = 4096;

void load_whole(benchmark::State& state, const std::string& path, statistics_pass pass) {
  for (auto _ : state) {
    bmp_float picture;
    const read_outcome outcome = load_picture(picture, path.c_str(), pass);
    if (outcome.refused()) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(outcome.statistics);
  }
}

// The viewer's start: the load, then the display tone, with the statistics in the tone's pass
// (gathering) or none at all.
void load_and_tone(benchmark::State& state, const std::string& path, bool gathering) {
  for (auto _ : state) {
    bmp_float picture;
    read_outcome outcome = load_picture(picture, path.c_str(), statistics_pass::in_display_tone);
    if (outcome.refused()) state.SkipWithError("load failed");
    if (gathering) {
      outcome.statistics = set_tone_gathering_statistics(picture, initial_gamma, initial_exposure);
    } else {
      picture.set_tone(initial_gamma, initial_exposure);
    }
    benchmark::DoNotOptimize(outcome.statistics);
    benchmark::DoNotOptimize(picture.pixels);
  }
}

// The display tone alone on a fresh copy of the loaded store (the copy is not timed).
void tone_alone(benchmark::State& state, const std::string& path, bool gathering) {
  bmp_float loaded;
  bmp_float picture;
  if (load_picture(loaded, path.c_str(), statistics_pass::in_display_tone).refused() ||
      load_picture(picture, path.c_str(), statistics_pass::in_display_tone).refused()) {
    state.SkipWithError("load failed");
    return;
  }
  const std::size_t bytes = static_cast<std::size_t>(loaded.width) *
                            static_cast<std::size_t>(loaded.height) * sizeof(color);
  for (auto _ : state) {
    std::memcpy(picture.pixels, loaded.pixels, bytes);
    const auto start = std::chrono::steady_clock::now();
    if (gathering) {
      benchmark::DoNotOptimize(
          set_tone_gathering_statistics(picture, initial_gamma, initial_exposure));
    } else {
      picture.set_tone(initial_gamma, initial_exposure);
    }
    benchmark::DoNotOptimize(picture.pixels);
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

void statistics_alone(benchmark::State& state, const std::string& path, bool in_order) {
  bmp_float picture;
  if (load_picture(picture, path.c_str()).refused()) {
    state.SkipWithError("load failed");
    return;
  }
  for (auto _ : state) {
    const picture_statistics s =
        in_order ? gather_statistics_in_order(picture.pixels, picture.width, picture.height)
                 : gather_statistics(picture.pixels, picture.width, picture.height);
    benchmark::DoNotOptimize(s);
  }
}

// The picture of the Radiance file as a little-endian PFM file, bottom row first.
bool write_pfm_copy(const std::string& from, const std::string& to) {
  bmp_float picture;
  if (load_picture(picture, from.c_str()).refused()) return false;
  std::FILE* file = std::fopen(to.c_str(), "wb");
  if (file == nullptr) return false;
  const std::string header = "PF\n" + std::to_string(picture.width) + " " +
                             std::to_string(picture.height) + "\n-1\n";
  bool ok = std::fwrite(header.data(), 1, header.size(), file) == header.size();
  for (std::int32_t y = picture.height - 1; y >= 0 && ok; --y) {
    const auto w = static_cast<std::size_t>(picture.width);
    ok = std::fwrite(picture.pixel(0, y), sizeof(color), w, file) == w;
  }
  return std::fclose(file) == 0 && ok;
}

// A pair of timings, wall clock and the process's CPU time (all its threads), in ms.
struct timing {
  double wall = 0.0;
  double cpu = 0.0;
};

double process_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return 1e3 * static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_nsec);
}

// Times body, which may prepare untimed work first and calls start() where the timing begins.
template <class Body>
timing timed(const Body& body) {
  std::chrono::steady_clock::time_point wall_start;
  double cpu_start = 0.0;
  const auto start = [&] {
    cpu_start = process_cpu_ms();
    wall_start = std::chrono::steady_clock::now();
  };
  body(start);
  const auto wall_end = std::chrono::steady_clock::now();
  const double cpu_end = process_cpu_ms();
  return {std::chrono::duration<double, std::milli>(wall_end - wall_start).count(),
          cpu_end - cpu_start};
}

double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Without and with the statistics, one after the other, pairs times, so that both meet the same
// load of the machine; the medians of each and of the differences within the pairs.
struct paired_figures {
  timing without, with, difference;
};

template <class Without, class With>
paired_figures paired(int pairs, const Without& without, const With& with) {
  std::vector<double> a_wall, a_cpu, b_wall, b_cpu, d_wall, d_cpu;
  for (int i = 0; i < pairs; ++i) {
    const timing a = timed(without);
    const timing b = timed(with);
    a_wall.push_back(a.wall);
    a_cpu.push_back(a.cpu);
    b_wall.push_back(b.wall);
    b_cpu.push_back(b.cpu);
    d_wall.push_back(b.wall - a.wall);
    d_cpu.push_back(b.cpu - a.cpu);
  }
  return {{median_of(a_wall), median_of(a_cpu)},
          {median_of(b_wall), median_of(b_cpu)},
          {median_of(d_wall), median_of(d_cpu)}};
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  std::string dir_template = (std::filesystem::temp_directory_path() / "glowpeek_bench_XXXXXX");
  if (mkdtemp(dir_template.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::filesystem::path dir = dir_template;
  const std::string run_length_path = dir / "run_length.hdr";
  const std::string flat_path = dir / "flat.hdr";
  const std::string pfm_path = dir / "values.pfm";
  const bool written =
      rgbe_bench::write_picture(run_length_path, picture_width, picture_height, true) &&
      rgbe_bench::write_picture(flat_path, picture_width, picture_height, false) &&
      write_pfm_copy(run_length_path, pfm_path);
  if (!written) {
    std::fprintf(stderr, "cannot write the pictures in %s\n", dir.c_str());
    std::filesystem::remove_all(dir);
    return 1;
  }
  std::printf("%zu threads\n", worker_count());

  const std::map<std::string, std::string> files{
      {"run_length", run_length_path}, {"flat", flat_path}, {"pfm", pfm_path}};
  for (const auto& [name, path] : files) {
    const auto add = [](const std::string& label, auto&& body, bool manual = false) {
      benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(label.c_str(), body);
      b->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7)->DisplayAggregatesOnly(true);
      if (manual) {
        b->UseManualTime();
      } else {
        b->UseRealTime();
      }
    };
    const std::string file = path;
    add(name + "/load", [file](benchmark::State& s) { load_whole(s, file, statistics_pass::own); });
    add(name + "/load_without_statistics",
        [file](benchmark::State& s) { load_whole(s, file, statistics_pass::in_display_tone); });
    add(name + "/load_and_tone", [file](benchmark::State& s) { load_and_tone(s, file, false); });
    add(name + "/load_and_tone_gathering",
        [file](benchmark::State& s) { load_and_tone(s, file, true); });
    add(name + "/statistics", [file](benchmark::State& s) { statistics_alone(s, file, false); });
    add(name + "/statistics_reference_one_thread",
        [file](benchmark::State& s) { statistics_alone(s, file, true); });
    add(
        name + "/tone", [file](benchmark::State& s) { tone_alone(s, file, false); }, true);
    add(
        name + "/tone_gathering", [file](benchmark::State& s) { tone_alone(s, file, true); }, true);
  }

  const auto print_load_average = [](const char* when) {
    double load[3];
    if (getloadavg(load, 3) == 3)
      std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
  };
  print_load_average("before");
  median_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_load_average("after");
  const auto median = [&](const std::string& label) {
    const auto found = reporter.medians.find(label);
    return found == reporter.medians.end() ? -1.0 : found->second;
  };
  std::printf("shares of the load without statistics (median ms; target <= 10 %%):\n");
  for (const auto& [name, path] : files) {
    const double load = median(name + "/load");
    const double bare = median(name + "/load_without_statistics");
    const double statistics = median(name + "/statistics");
    const double start = median(name + "/load_and_tone");
    const double start_gathering = median(name + "/load_and_tone_gathering");
    const double tone = median(name + "/tone");
    const double tone_gathering = median(name + "/tone_gathering");
    if (std::min({load, bare, statistics, start, start_gathering, tone, tone_gathering}) < 0)
      continue;
    std::printf("%-10s load %.1f, without statistics %.1f; statistics apart %.1f: %.1f %%\n",
                name.c_str(), load, bare, statistics, 100.0 * statistics / bare);
    const double in_tone = tone_gathering - tone;
    std::printf("%-10s tone %.1f, gathering %.1f: statistics in the tone %.1f: %.1f %% (%s)\n",
                name.c_str(), tone, tone_gathering, in_tone, 100.0 * in_tone / bare,
                in_tone <= 0.10 * bare ? "met" : "MISSED");
    std::printf("%-10s load and tone %.1f, gathering %.1f: %+.1f %% of load and tone\n",
                name.c_str(), start, start_gathering, 100.0 * (start_gathering - start) / start);
  }

  // The same comparisons in pairs, wall clock and CPU time. The share is of the load without
  // statistics.
  constexpr int pairs = 15;
  std::printf("paired, %d pairs, medians in ms (wall / CPU of all threads):\n", pairs);
  for (const auto& [name, path] : files) {
    const char* const file = path.c_str();
    const auto load = [&](statistics_pass pass, bool tone, bool gathering) {
      return [=](const auto& start) {
        bmp_float picture;
        start();
        read_outcome outcome = load_picture(picture, file, pass);
        if (tone && gathering) {
          outcome.statistics =
              set_tone_gathering_statistics(picture, initial_gamma, initial_exposure);
        } else if (tone) {
          picture.set_tone(initial_gamma, initial_exposure);
        }
        benchmark::DoNotOptimize(outcome.statistics);
        benchmark::DoNotOptimize(picture.pixels);
      };
    };
    const paired_figures own = paired(pairs, load(statistics_pass::in_display_tone, false, false),
                                      load(statistics_pass::own, false, false));
    const paired_figures start =
        paired(pairs, load(statistics_pass::in_display_tone, true, false),
               load(statistics_pass::in_display_tone, true, true));
    bmp_float loaded, picture;
    load_picture(loaded, file, statistics_pass::in_display_tone);
    load_picture(picture, file, statistics_pass::in_display_tone);
    const std::size_t bytes = static_cast<std::size_t>(loaded.width) *
                              static_cast<std::size_t>(loaded.height) * sizeof(color);
    const auto tone = [&](bool gathering) {
      return [&, gathering](const auto& begin) {
        std::memcpy(picture.pixels, loaded.pixels, bytes);
        begin();
        if (gathering) {
          benchmark::DoNotOptimize(
              set_tone_gathering_statistics(picture, initial_gamma, initial_exposure));
        } else {
          picture.set_tone(initial_gamma, initial_exposure);
        }
        benchmark::DoNotOptimize(picture.pixels);
      };
    };
    const paired_figures toned = paired(pairs, tone(false), tone(true));
    const timing bare = own.without;
    const auto share = [&](const timing& cost) {
      return std::pair{100.0 * cost.wall / bare.wall, 100.0 * cost.cpu / bare.cpu};
    };
    const auto [own_wall, own_cpu] = share(own.difference);
    const auto [tone_wall, tone_cpu] = share(toned.difference);
    const auto [start_wall, start_cpu] = share(start.difference);
    std::printf("%-10s load without statistics %.1f / %.1f\n", name.c_str(), bare.wall, bare.cpu);
    std::printf("%-10s   statistics in a pass of their own: +%.1f / +%.1f = %.1f %% / %.1f %%\n",
                name.c_str(), own.difference.wall, own.difference.cpu, own_wall, own_cpu);
    std::printf("%-10s   display tone %.1f / %.1f, gathering: +%.1f / +%.1f = %.1f %% / %.1f %%\n",
                name.c_str(), toned.without.wall, toned.without.cpu, toned.difference.wall,
                toned.difference.cpu, tone_wall, tone_cpu);
    std::printf("%-10s   load and tone %.1f / %.1f, gathering: %+.1f / %+.1f = %.1f %% / %.1f %%\n",
                name.c_str(), start.without.wall, start.without.cpu, start.difference.wall,
                start.difference.cpu, start_wall, start_cpu);
  }
  print_load_average("at the end");

  std::filesystem::remove_all(dir);
  benchmark::Shutdown();
  return 0;
}
