// What the load-time statistics cost: an 8192 x 4096 picture loaded whole (the statistics
// included) beside the statistics alone on the loaded store, on the worker pool and, for the
// reference without the vector path, on one thread, for a run-length Radiance file, a flat one and
// a PFM file of the same values (the quickest file to read, so the statistics' largest share). The
// ratio of the median times is printed for each file.
//
// The threads are the CPUs the process may run on: run under taskset to choose them.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "bench/rgbe_bench_picture.h"
#include "image/bmp_float.h"
#include "image/worker_pool.h"
#include "picture/picture_loader.h"
#include "picture/picture_statistics.h"

namespace {

constexpr std::uint32_t picture_width = 8192;
constexpr std::uint32_t picture_height = 4096;

void load_whole(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    bmp_float picture;
    const read_outcome outcome = load_picture(picture, path.c_str());
    if (outcome.refused()) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(outcome.statistics);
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

class median_reporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> medians;

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        medians[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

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
    const auto add = [](const std::string& label, auto&& body) {
      benchmark::RegisterBenchmark(label.c_str(), body)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->Iterations(1)
          ->Repetitions(7)
          ->DisplayAggregatesOnly(true);
    };
    const std::string file = path;
    add(name + "/load", [file](benchmark::State& s) { load_whole(s, file); });
    add(name + "/statistics", [file](benchmark::State& s) { statistics_alone(s, file, false); });
    add(name + "/statistics_reference_one_thread",
        [file](benchmark::State& s) { statistics_alone(s, file, true); });
  }

  median_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const auto& [name, path] : files) {
    const auto load = reporter.medians.find(name + "/load");
    const auto statistics = reporter.medians.find(name + "/statistics");
    if (load == reporter.medians.end() || statistics == reporter.medians.end()) continue;
    const double share = statistics->second / load->second;
    std::printf("%-10s load %.1f ms, of which statistics %.1f ms: %.1f %% (target <= 10 %%: %s)\n",
                name.c_str(), load->second, statistics->second, 100.0 * share,
                share <= 0.10 ? "met" : "MISSED");
  }

  std::filesystem::remove_all(dir);
  benchmark::Shutdown();
  return 0;
}
