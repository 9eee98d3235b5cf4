// The loader as the viewer calls it: the input becomes a file in memory, opened by name through
// /proc. The statistics are left to the display tone's pass, as in the viewer, which this target
// does not run: over the zero-filled store of a short file that claims a large picture they cost
// the instrumented build seconds, and fuzzing them adds nothing that their tests do not. OpenEXR
// inputs whose data windows claim more than 2^20 pixels are passed over (exr_window_claim.h), and
// JPEG inputs whose frames claim more than 2^22 (jpeg_frame_claim.h).
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fuzz/exr_window_claim.h"
#include "fuzz/jpeg_frame_claim.h"
#include "image/bmp_float.h"
#include "picture/picture_loader.h"
#include "picture/reader_size_limit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // OpenEXR inputs that claim huge windows cost the library's fill of every pixel.
  static constexpr std::uint8_t exr_magic[] = {0x76, 0x2F, 0x31, 0x01};
  if (size >= 4 && std::equal(exr_magic, exr_magic + 4, data) &&
      fuzz_exr::claims_a_huge_window(data, size)) {
    return 0;
  }
  // Likewise JPEG inputs whose frames claim huge pictures, which empty scans fill.
  static constexpr std::uint8_t jpeg_magic[] = {0xFF, 0xD8, 0xFF};
  if (size >= 3 && std::equal(jpeg_magic, jpeg_magic + 3, data) &&
      fuzz_jpeg::claims_a_huge_frame(data, size)) {
    return 0;
  }
  int fd = memfd_create("glowpeek_fuzz", MFD_CLOEXEC);
  if (fd < 0) return 0;
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  {
    bmp_float picture;
    load_picture(picture, path, statistics_pass::in_display_tone);
    // Pixels only ever come with a size that the readers accept.
    if (picture.pixels != nullptr &&
        !picture_size_fits(picture.width, picture.height, sizeof(color))) {
      __builtin_trap();
    }
  }
  close(fd);
  return 0;
}
