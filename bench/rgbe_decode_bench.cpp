// Decoding an 8192 x 4096 Radiance picture, run-length encoded and flat, and a 16384 x 8192
// run-length one, through bmp_float::load and through stb_image's stbi_loadf, in one run. Before
// timing, both decoders' floats are compared bit for bit; afterwards the ratio of the median times
// is printed for each file.
#include <benchmark/benchmark.h>
#include <stb_image.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "bench/median_reporter.h"
#include "bench/rgbe_bench_picture.h"
#include "image/bmp_float.h"
#include "image/worker_pool.h"

namespace {

// The doubled sides of the big picture give it four times these pixels. A flat file takes 4 bytes
// a pixel, so 8192 x 4096 comes to 134217728 bytes plus the header.
constexpr std::uint32_t picture_width = 8192;
constexpr std::uint32_t picture_height = 4096;

// main fills these before it starts the writer threads, which read them by reference.
std::string run_length_path;
std::string flat_path;
std::string big_path;

// The picture is constructed and destroyed inside the timed loop, so both count towards the time,
// as stbi_image_free does in decode_stb.
void decode_ours(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    bmp_float picture;
    picture.load(path.c_str());
    // SkipWithError marks the run as failed but does not leave the loop body; the rest of this
    // pass still runs.
    if (picture.pixels == nullptr) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(picture.pixels);
  }
}

void decode_stb(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    int width = 0;
    int height = 0;
    int channels = 0;
    // The last argument asks for three floats a pixel whatever the file holds, the layout that
    // same_floats compares.
    float* pixels = stbi_loadf(path.c_str(), &width, &height, &channels, 3);
    if (pixels == nullptr) state.SkipWithError("stbi_loadf failed");
    benchmark::DoNotOptimize(pixels);
    stbi_image_free(pixels);
  }
}

// Both decoders must give the same bits: same formula, no tone pass for a header without gamma
// and exposure.
bool same_floats(const std::string& path) {
  bmp_float picture;
  picture.load(path.c_str());
  int width = 0;
  int height = 0;
  int channels = 0;
  float* theirs = stbi_loadf(path.c_str(), &width, &height, &channels, 3);
  // The order matters: memcmp is reached only when both decodes succeeded and the sizes agree, so
  // both buffers hold the length compared. For 8192 x 4096 that is 8192 * 4096 * 3 * 4 = 402653184
  // bytes. Comparing bytes also tells 0.0 from -0.0, which == would not.
  bool same = picture.pixels != nullptr && theirs != nullptr && width == picture.width &&
              height == picture.height &&
              std::memcmp(picture.pixels, theirs,
                          std::size_t(width) * std::size_t(height) * 3 * sizeof(float)) == 0;
  stbi_image_free(theirs);
  return same;
}

}  // namespace

int main(int argc, char** argv) {
  // Initialize takes the flags it knows out of argv, so whatever is left is a mistake and ends the
  // run before any file is written.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  // The files live in a directory of their own, removed at the end.
  std::string dir_template = (std::filesystem::temp_directory_path() / "glowpeek_bench_XXXXXX");
  // mkdtemp replaces the six X's in place, so dir_template holds the real directory name only
  // after this call.
  if (mkdtemp(dir_template.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::filesystem::path dir = dir_template;
  run_length_path = dir / "run_length.hdr";
  flat_path = dir / "flat.hdr";
  big_path = dir / "run_length_16384.hdr";
  bool written = false;
  {
    bool flat_written = false;
    bool big_written = false;
    // Two pictures are written on threads of their own and the third on this one. Each flag has a
    // single writer and is read only after the joins.
    std::thread flat_writer([&] {
      flat_written = rgbe_bench::write_picture(flat_path, picture_width, picture_height, false);
    });
    std::thread big_writer([&] {
      big_written =
          rgbe_bench::write_picture(big_path, 2 * picture_width, 2 * picture_height, true);
    });
    bool rle_written =
        rgbe_bench::write_picture(run_length_path, picture_width, picture_height, true);
    flat_writer.join();
    big_writer.join();
    written = flat_written && big_written && rle_written;
  }
  int status = 0;
  if (!written) {
    std::fprintf(stderr, "cannot write the pictures in %s\n", dir.c_str());
    status = 1;
  }
  // The first failure ends the checks, and after a failed write none is made. Decoding here also
  // brings each file into the page cache before the timing.
  for (const std::string* path : {&run_length_path, &flat_path, &big_path}) {
    if (status != 0) break;
    std::printf("%s: %ju bytes\n", path->c_str(),
                static_cast<std::uintmax_t>(std::filesystem::file_size(*path)));
    if (!same_floats(*path)) {
      std::fprintf(stderr, "%s: our floats differ from stb_image's\n", path->c_str());
      status = 1;
    }
  }

  if (status == 0) {
    std::printf("floats identical to stb_image on every file; %zu cores\n", worker_count());
    // One iteration per repetition makes each sample a single decode, so the median is the third
    // of five sorted times. Real time is used because CPU time would by default cover the calling
    // thread alone and miss work done on others.
    auto add = [](const char* name, void (*decode)(benchmark::State&, const std::string&),
                  const std::string& path) {
      benchmark::RegisterBenchmark(name, decode, path)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->Iterations(1)
          ->Repetitions(5)
          ->DisplayAggregatesOnly(true);
    };
    // Interleaved, so that both decoders see the same machine state.
    add("run_length/glowpeek", decode_ours, run_length_path);
    add("run_length/stb_image", decode_stb, run_length_path);
    add("flat/glowpeek", decode_ours, flat_path);
    add("flat/stb_image", decode_stb, flat_path);
    add("run_length_16384/glowpeek", decode_ours, big_path);
    add("run_length_16384/stb_image", decode_stb, big_path);

    median_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The keys are built from the names registered above, so the two must change together. A
    // benchmark left out, for example by a filter flag, has no median and its file is skipped.
    for (const char* file : {"run_length", "flat", "run_length_16384"}) {
      auto ours = reporter.medians.find(std::string(file) + "/glowpeek");
      auto theirs = reporter.medians.find(std::string(file) + "/stb_image");
      if (ours == reporter.medians.end() || theirs == reporter.medians.end()) continue;
      // Below 1 means that bmp_float::load was faster: 200 ms against 500 ms gives 0.400, within
      // the target. A missed target is only printed and leaves the exit status alone.
      double ratio = ours->second / theirs->second;
      std::printf("%-16s glowpeek %.1f ms, stb_image %.1f ms, ratio %.3f (target <= 0.5: %s)\n",
                  file, ours->second, theirs->second, ratio, ratio <= 0.5 ? "met" : "MISSED");
    }
  }

  // Failures above set status instead of returning, so that the directory is removed on those
  // paths too.
  std::filesystem::remove_all(dir);
  benchmark::Shutdown();
  return status;
}
