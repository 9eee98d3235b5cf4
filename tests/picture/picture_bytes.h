// Builders of picture file bytes for the reader tests, and a temporary file to hold them.
#pragma once

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "picture/rgbe_encoder.h"

using bytes = std::vector<std::uint8_t>;
using rgbe = std::array<std::uint8_t, 4>;  // red, green, blue mantissas, exponent

inline void append(bytes& to, const bytes& more) {
  to.insert(to.end(), more.begin(), more.end());
}

inline bytes text(std::string_view s) {
  return bytes(s.begin(), s.end());
}

// "#?RADIANCE", the given lines, the format line, the empty line and the resolution line.
inline bytes rgbe_header(std::int32_t height, std::int32_t width, std::string_view lines = "") {
  return text("#?RADIANCE\n" + std::string(lines) + "FORMAT=32-bit_rle_rgbe\n\n-Y " +
              std::to_string(height) + " +X " + std::to_string(width) + "\n");
}

inline bytes flat_pixels(const std::vector<rgbe>& pixels) {
  bytes out;
  for (const rgbe& p : pixels) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline bytes scanline_header(std::int32_t width) {
  bytes out;
  append_rgbe_scanline_header(out, static_cast<std::size_t>(width));
  return out;
}

// One run piece: value repeated count times (1 to 127).
inline bytes run(int count, std::uint8_t value) {
  return {static_cast<std::uint8_t>(128 + count), value};
}

// One literal piece (1 to 128 bytes).
inline bytes literal(const bytes& values) {
  bytes out{static_cast<std::uint8_t>(values.size())};
  append(out, values);
  return out;
}

// A run-length scanline: its header and the four planes, runs for repeats of three or more and
// literals for the rest.
inline bytes rle_scanline(const std::vector<rgbe>& pixels) {
  bytes out;
  append_rgbe_scanline(out, pixels.data(), pixels.size());
  return out;
}

inline void put_16(bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

inline void put_32(bytes& b, std::size_t at, std::uint32_t v) {
  put_16(b, at, v);
  put_16(b, at + 2, v >> 16);
}

enum class bmp_layout { short_header, long_header };

// The file header and a 12-byte or 40-byte info header: 26 or 54 bytes.
inline bytes bmp_header(bmp_layout layout, std::int32_t width, std::int32_t height,
                        std::uint32_t bits, std::uint32_t data_offset) {
  bytes b(layout == bmp_layout::short_header ? 26 : 54, 0);
  b[0] = 'B';
  b[1] = 'M';
  put_32(b, 10, data_offset);
  if (layout == bmp_layout::short_header) {
    put_32(b, 14, 12);
    put_16(b, 18, static_cast<std::uint32_t>(width));
    put_16(b, 20, static_cast<std::uint32_t>(height));
    put_16(b, 22, 1);
    put_16(b, 24, bits);
  } else {
    put_32(b, 14, 40);
    put_32(b, 18, static_cast<std::uint32_t>(width));
    put_32(b, 22, static_cast<std::uint32_t>(height));
    put_16(b, 26, 1);
    put_16(b, 28, bits);
  }
  put_32(b, 2, static_cast<std::uint32_t>(b.size()));
  return b;
}

// Rows in file order (bottom row first), each padded to four bytes with the filler 0xEE, which
// shows up as a wrong colour if a reader takes it for pixel data.
inline bytes bmp_rows(const std::vector<bytes>& rows) {
  bytes out;
  for (const bytes& row : rows) {
    append(out, row);
    while (out.size() % 4 != 0) out.push_back(0xEE);
  }
  return out;
}

// A file in the system's temporary directory holding the given bytes, removed afterwards.
class temp_file {
 public:
  explicit temp_file(const bytes& content) {
    const char* dir = std::getenv("TMPDIR");
    path_ = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/glowpeek_XXXXXX";
    int fd = mkstemp(path_.data());
    if (fd < 0) std::abort();
    std::size_t done = 0;
    while (done < content.size()) {
      ssize_t n = ::write(fd, content.data() + done, content.size() - done);
      if (n <= 0) std::abort();
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }
  ~temp_file() { ::unlink(path_.c_str()); }
  temp_file(const temp_file&) = delete;
  temp_file& operator=(const temp_file&) = delete;

  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};
