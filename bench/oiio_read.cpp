// OpenImageIO's ImageInput::read_image of one file into floats, timed in a process of its own,
// for the format start-up benchmark to compare with. Prints the milliseconds of read_image alone
// (open and header not counted), the picture's size and the number of channels read.
//
//   bench_oiio_read FILE THREADS
//
// THREADS sets both of OpenImageIO's thread counts: its own pool ("threads") and OpenEXR's
// ("exr_threads").
#include <OpenImageIO/imageio.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FILE THREADS\n", argv[0]);
    return 2;
  }
  const int threads = std::atoi(argv[2]);
  OIIO::attribute("threads", threads);
  OIIO::attribute("exr_threads", threads);

  auto input = OIIO::ImageInput::open(argv[1]);
  if (!input) {
    std::fprintf(stderr, "%s: %s\n", argv[1], OIIO::geterror().c_str());
    return 1;
  }
  const OIIO::ImageSpec& header = input->spec();
  const std::size_t count =
      std::size_t(header.width) * std::size_t(header.height) * std::size_t(header.nchannels);
  // Left unwritten, as a caller's fresh buffer would be: read_image pays for its pages.
  std::unique_ptr<float[]> pixels(new float[count]);
  const auto start = std::chrono::steady_clock::now();
  const bool ok = input->read_image(0, 0, 0, header.nchannels, OIIO::TypeDesc::FLOAT, pixels.get());
  const double elapsed =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!ok) {
    std::fprintf(stderr, "%s: %s\n", argv[1], input->geterror().c_str());
    return 1;
  }
  input->close();
  std::printf("%.3f %d %d %d\n", elapsed, header.width, header.height, header.nchannels);
  return 0;
}
