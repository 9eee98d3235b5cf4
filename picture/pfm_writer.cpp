/*
 * Converts the picture row by row into one reused buffer of 32-bit words and streams it through a
 * file_replacement, whose commit is reached only when the header and all rows were written.
 */
#include "picture/pfm_writer.h"

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "picture/file_replacement.h"
#include "picture/stop_request.h"

bool write_pfm(const color_image& image, const char* file_name, std::string& reason) {
  file_replacement file;
  if (!file.open(file_name, reason)) return false;
  std::FILE* out = file.stream();

  const std::string header =
      "PF\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n-1.0\n";
  const std::size_t width = static_cast<std::size_t>(image.width);
  // Three words a pixel: a width of 2 gives 6 words, 24 bytes a row.
  std::vector<std::uint32_t> row(width * 3);
  // fwrite need not set errno on a short write; cleared here, a stale value cannot pass for the
  // cause, and a 0 left at the end is reported as EIO.
  errno = 0;
  bool written = std::fwrite(header.data(), 1, header.size(), out) == header.size();
  // Bottom row first; each float as its little-endian bytes whatever the host's order.
  for (std::int32_t y = image.height - 1; written && y >= 0; --y) {
    if (stop_requested()) {
      reason = "interrupted";
      return false;
    }
    const color* source = image.pixels + static_cast<std::size_t>(y) * width;
    for (std::size_t x = 0; x < width; ++x) {
      const float channels[3] = {source[x].red, source[x].green, source[x].blue};
      for (int c = 0; c < 3; ++c) {
        std::uint32_t bits = std::bit_cast<std::uint32_t>(channels[c]);
        if constexpr (std::endian::native == std::endian::big) bits = __builtin_bswap32(bits);
        row[x * 3 + static_cast<std::size_t>(c)] = bits;
      }
    }
    written = std::fwrite(row.data(), sizeof(std::uint32_t), row.size(), out) == row.size();
  }
  if (!written) {
    reason = std::strerror(errno != 0 ? errno : EIO);
    return false;
  }
  // fwrite may leave bytes in the stream's buffer, so the result still hangs on commit.
  return file.commit(reason);
}
