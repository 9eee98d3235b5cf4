// OpenEXR output. The library writes through a stream of ours over the replacement's temporary
// file, so the file is synced and renamed like every other output, and compresses on its own
// thread pool; half channels are converted a strip of rows at a time, so that no second copy of the whole picture is held.
#include "picture/exr_writer.h"

#include <sys/types.h>

#include <Iex.h>
#include <ImfChannelList.h>
#include <ImfCompression.h>
#include <ImfEnvmapAttribute.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfOutputFile.h>
#include <ImfStandardAttributes.h>
#include <half.h>

#include <ImfThreading.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <vector>

#include "image/all_signals_blocked.h"
#include "image/worker_pool.h"
#include "picture/file_replacement.h"
#include "picture/stop_request.h"

namespace {

// The library's output stream over our open file; a failed write throws with errno's text.
class stdio_stream final : public Imf::OStream {
 public:
  stdio_stream(std::FILE* file, const char* name) : Imf::OStream(name), file_(file) {}

  void write(const char c[], int n) override {
    errno = 0;
    if (std::fwrite(c, 1, static_cast<std::size_t>(n), file_) != static_cast<std::size_t>(n))
      throw Iex::ErrnoExc(std::strerror(errno != 0 ? errno : EIO));
  }
  std::uint64_t tellp() override { return static_cast<std::uint64_t>(ftello(file_)); }
  void seekp(std::uint64_t pos) override {
    if (fseeko(file_, static_cast<off_t>(pos), SEEK_SET) != 0)
      throw Iex::ErrnoExc(std::strerror(errno));
  }

 private:
  std::FILE* file_;
};

// ZIP compresses 16 rows at a time; a strip of 256 gives the library's threads 16 of them to
// share, and still asks about a stop every few milliseconds.
constexpr int strip_rows = 256;

// The library's thread pool, one thread for each CPU this process may run on, started on the
// first write with every signal blocked, so that Ctrl-C still reaches the main thread.
void start_library_threads() {
  static std::once_flag once;
  std::call_once(once, [] {
    const all_signals_blocked blocked;
    const std::size_t cpus = worker_count();
    Imf::setGlobalThreadCount(cpus > 1 ? static_cast<int>(std::min<std::size_t>(cpus, 256)) : 0);
  });
}

}  // namespace

bool write_exr(const color_image& image, const char* file_name, const exr_options& options,
               std::string& reason) {
  file_replacement file;
  if (!file.open(file_name, reason)) return false;
  try {
    start_library_threads();
    Imf::Header header(image.width, image.height);
    header.compression() = Imf::ZIP_COMPRESSION;
    const Imf::PixelType type = options.full_float ? Imf::FLOAT : Imf::HALF;
    for (const char* name : {"R", "G", "B"}) header.channels().insert(name, Imf::Channel(type));
    if (options.latlong) Imf::addEnvmap(header, Imf::ENVMAP_LATLONG);

    stdio_stream stream(file.stream(), file_name);
    Imf::OutputFile out(stream, header);
    const std::size_t width = static_cast<std::size_t>(image.width);
    std::vector<half> strip(options.full_float ? 0 : width * strip_rows * 3);
    for (std::int32_t y = 0; y < image.height; y += strip_rows) {
      if (stop_requested()) {
        reason = "interrupted";
        return false;
      }
      const std::int32_t rows = image.height - y < strip_rows ? image.height - y : strip_rows;
      // The slices' bases are where pixel (0, 0) would be, so that row y lands on the strip.
      Imf::FrameBuffer frame;
      if (options.full_float) {
        const char* base = reinterpret_cast<const char*>(image.pixels);
        const std::size_t stride = sizeof(color);
        frame.insert("R", Imf::Slice(Imf::FLOAT, const_cast<char*>(base), stride, stride * width));
        frame.insert("G", Imf::Slice(Imf::FLOAT, const_cast<char*>(base + sizeof(float)), stride,
                                     stride * width));
        frame.insert("B", Imf::Slice(Imf::FLOAT, const_cast<char*>(base + 2 * sizeof(float)),
                                     stride, stride * width));
      } else {
        const color* source = image.pixels + static_cast<std::size_t>(y) * width;
        for (std::size_t i = 0; i < width * static_cast<std::size_t>(rows); ++i) {
          strip[i * 3] = half(source[i].red);
          strip[i * 3 + 1] = half(source[i].green);
          strip[i * 3 + 2] = half(source[i].blue);
        }
        const std::size_t stride = 3 * sizeof(half);
        char* base = reinterpret_cast<char*>(strip.data()) -
                     static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) * width * stride);
        frame.insert("R", Imf::Slice(Imf::HALF, base, stride, stride * width));
        frame.insert("G", Imf::Slice(Imf::HALF, base + sizeof(half), stride, stride * width));
        frame.insert("B", Imf::Slice(Imf::HALF, base + 2 * sizeof(half), stride, stride * width));
      }
      out.setFrameBuffer(frame);
      out.writePixels(rows);
    }
  } catch (const std::exception& error) {
    reason = error.what();
    return false;
  }
  return file.commit(reason);
}
