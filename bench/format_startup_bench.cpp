// Start-up of the whole program under Xvfb for the formats that most environment maps come in:
// from launch to the first screenshot of the window that shows the complete start view, in a
// 1280 x 720 view, for an 8192 x 4096 half-float OpenEXR file (ZIP, then PIZ) and a
// 12,000 x 6,000 baseline JPEG, beside OpenImageIO's ImageInput::read_image of the same file into
// floats in a process of its own (bench_oiio_read), alternating run by run. Prints the medians,
// their ratio against its goal, and the program's peak resident memory above its float store.
//
//   bench_format_startup [runs [folder]]   (under taskset -c 0,1 for the two-core figures)
//
// Given a folder, the files are written there and kept.
//
// Both sides take their thread counts from the CPUs this process may run on: the program's
// worker pool and its OpenEXR thread pool follow the CPU affinity, which the child inherits, and
// OpenImageIO is given the same number for its own pool and its OpenEXR pool.
//
// The files are written here by the libraries' own writers: smooth light with noise, so that
// neither compresses trivially.
#include <unistd.h>

// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <ImfThreading.h>
#include <half.h>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/start_view_timing.h"
#include "tests/support/child_environment.h"
#include "tests/support/child_process.h"
#include "tests/support/xvfb.h"

namespace {

using start_view_timing::median;

// A hash of the pixel's place in [0, 1).
double noise(std::uint32_t x, std::uint32_t y, std::uint32_t channel) {
  std::uint32_t hash = (x * 0x9E3779B1u) ^ (y * 0x85EBCA77u) ^ (channel * 0xC2B2AE3Du);
  hash ^= hash >> 15;
  hash *= 0x2C1B3C6Du;
  hash ^= hash >> 12;
  hash *= 0x297A2D39u;
  hash ^= hash >> 15;
  return (hash >> 8) * (1.0 / 16777216.0);
}

// Linear light of a sky over ground with a small bright sun, in channel c, with a few percent
// of noise.
double light_at(std::uint32_t x, std::uint32_t y, std::uint32_t c, std::uint32_t width,
                std::uint32_t height) {
  const double u = double(x) / width;
  const double v = double(y) / height;
  const double tint[3] = {0.8, 0.9, 1.2};
  double value = v < 0.5 ? 0.3 + 2.5 * (0.5 - v) * tint[c] : 0.15 + 0.1 * std::sin(40.0 * u) * v;
  const double du = u - 0.3;
  const double dv = v - 0.2;
  const double d2 = du * du * 4.0 + dv * dv;
  if (d2 < 0.0004) value += 20000.0;
  value += 0.5 * std::exp(-d2 * 200.0);
  return value * (0.97 + 0.06 * noise(x, y, c));
}

bool write_exr(const std::string& path, std::uint32_t width, std::uint32_t height,
               Imf::Compression compression) {
  try {
    std::vector<half> pixels(std::size_t{width} * height * 3);
    for (std::uint32_t y = 0; y < height; ++y)
      for (std::uint32_t x = 0; x < width; ++x)
        for (std::uint32_t c = 0; c < 3; ++c)
          pixels[(std::size_t{y} * width + x) * 3 + c] =
              static_cast<float>(light_at(x, y, c, width, height));
    Imf::Header header(static_cast<int>(width), static_cast<int>(height));
    header.compression() = compression;
    const char* names[3] = {"R", "G", "B"};
    Imf::FrameBuffer frame;
    for (int c = 0; c < 3; ++c) {
      header.channels().insert(names[c], Imf::Channel(Imf::HALF));
      frame.insert(names[c], Imf::Slice(Imf::HALF, reinterpret_cast<char*>(&pixels[c]),
                                        3 * sizeof(half), std::size_t{width} * 3 * sizeof(half)));
    }
    Imf::OutputFile file(path.c_str(), header);
    file.setFrameBuffer(frame);
    file.writePixels(static_cast<int>(height));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), e.what());
    return false;
  }
  return true;
}

bool write_jpeg(const std::string& path, std::uint32_t width, std::uint32_t height) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(std::size_t{width} * 3);
  while (cinfo.next_scanline < height) {
    const std::uint32_t y = cinfo.next_scanline;
    for (std::uint32_t x = 0; x < width; ++x)
      for (std::uint32_t c = 0; c < 3; ++c) {
        // The sky's light as display bytes with grain of a few levels, as a camera's sensor
        // gives it: without it the file would be a few megabytes.
        const double value =
            std::pow(std::min(light_at(x, y, c, width, height) / 2.0, 1.0), 1.0 / 2.2);
        const double grain = 24.0 * (noise(x + 7, y + 3, c + 5) - 0.5);
        row[std::size_t{x} * 3 + c] =
            static_cast<JSAMPLE>(std::clamp<long>(std::lround(value * 230.0 + grain), 0, 255));
      }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return std::fclose(file) == 0;
}

// OpenImageIO's read_image of the file in milliseconds, from its own process; negative when it
// failed or read another size.
double time_oiio([[maybe_unused]] const std::string& path, [[maybe_unused]] std::uint32_t width,
                 [[maybe_unused]] std::uint32_t height) {
#ifdef GLOWPEEK_OIIO_READ
  child_process reader(GLOWPEEK_OIIO_READ,
                       {"bench_oiio_read", path, std::to_string(start_view_timing::cpus_allowed())},
                       child_environment(std::nullopt), child_process::standard_output::captured);
  if (reader.wait(std::chrono::seconds(60)) != 0) return -1.0;
  std::istringstream out(reader.output());
  double ms = -1.0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  out >> ms >> w >> h;
  return w == width && h == height ? ms : -1.0;
#else
  return -1.0;
#endif
}

struct bench_file {
  const char* name;
  std::string path;
  std::uint32_t width;
  std::uint32_t height;
  double goal;  // the most that our time may be of OpenImageIO's
};

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  // A folder given is kept with the files, for a profiler to run the program on them.
  const bool keep = argc > 2;
  const std::filesystem::path folder =
      keep ? std::filesystem::path(argv[2])
           : std::filesystem::temp_directory_path() /
                 ("glowpeek_format_startup_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const auto clean_up = [&] {
    if (!keep) std::filesystem::remove_all(folder);
  };
  std::vector<bench_file> files = {
      {"OpenEXR half ZIP 8192 x 4096", (folder / "zip.exr").string(), 8192, 4096, 0.5},
      {"OpenEXR half PIZ 8192 x 4096", (folder / "piz.exr").string(), 8192, 4096, 0.5},
      {"JPEG baseline 12000 x 6000", (folder / "baseline.jpg").string(), 12000, 6000, 0.8}};

  // The writers may use every core; the readers' pools are sized in their own processes.
  Imf::setGlobalThreadCount(start_view_timing::cpus_allowed());
  const bool written =
      write_exr(files[0].path, files[0].width, files[0].height, Imf::ZIP_COMPRESSION) &&
      write_exr(files[1].path, files[1].width, files[1].height, Imf::PIZ_COMPRESSION) &&
      write_jpeg(files[2].path, files[2].width, files[2].height);
  Imf::setGlobalThreadCount(0);
  if (!written) {
    std::fprintf(stderr, "cannot write the pictures in %s\n", folder.c_str());
    clean_up();
    return 1;
  }

  // Room for the framed 1280 x 720 view.
  xvfb server("1920x1080x24");
  if (server.display().empty()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    clean_up();
    return 1;
  }

  std::printf("cpus %d, %d runs, view %d x %d%s\n", start_view_timing::cpus_allowed(), runs,
              start_view_timing::view_width, start_view_timing::view_height,
#ifdef GLOWPEEK_OIIO_READ
              ""
#else
              " (built without OpenImageIO: no comparison)"
#endif
  );
  int status = 0;
  for (const bench_file& file : files) {
    const std::vector<std::uint32_t> view = start_view_timing::start_view(file.path);
    if (view.empty()) {
      std::fprintf(stderr, "%s: not read\n", file.path.c_str());
      status = 1;
      continue;
    }
    // Warm the page cache and both programs' own files once; then alternate the two, so that
    // both see the same state of the machine.
    double peak_mib = 0.0;
    time_oiio(file.path, file.width, file.height);
    start_view_timing::time_to_start_view(server.display(), file.path, view, &peak_mib);
    std::vector<double> ours;
    std::vector<double> theirs;
    double peak = 0.0;
    for (int i = 0; i < runs; ++i) {
      ours.push_back(
          start_view_timing::time_to_start_view(server.display(), file.path, view, &peak_mib));
      peak = std::max(peak, peak_mib);
      theirs.push_back(time_oiio(file.path, file.width, file.height));
    }
    const double store_mib = double(file.width) * file.height * 12 / (1 << 20);
    const double ours_ms = median(ours);
    std::printf("%s, %.0f MiB file\n", file.name,
                double(std::filesystem::file_size(file.path)) / (1 << 20));
    if (*std::min_element(ours.begin(), ours.end()) < 0.0) {
      std::printf("  a run of the program failed\n");
      status = 1;
      continue;
    }
    std::printf("  launch to complete start view: %8.1f ms (median; fastest %.1f)\n", ours_ms,
                *std::min_element(ours.begin(), ours.end()));
    if (*std::min_element(theirs.begin(), theirs.end()) >= 0.0) {
      const double theirs_ms = median(theirs);
      std::printf("  OpenImageIO read_image:        %8.1f ms (median; fastest %.1f)\n", theirs_ms,
                  *std::min_element(theirs.begin(), theirs.end()));
      std::printf("  ratio: %.3f (goal at most %.1f)\n", ours_ms / theirs_ms, file.goal);
    }
    std::printf(
        "  peak resident memory: %.0f MiB = float store %.0f MiB + %.0f MiB (goal at "
        "most 150)\n",
        peak, store_mib, peak - store_mib);
  }
  clean_up();
  return status;
}
