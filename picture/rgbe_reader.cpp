// Reader of Radiance RGBE pictures.
//
// Where this reader knowingly differs from others of the format: header lines are read in
// pieces of at most 255 characters, each tested as a line of its own; only the "-Y h +X w"
// orientation is known; a number too large for an int does not match; no half step is added to
// the mantissa; a scanline that does not start with a scanline header switches the rest of the
// picture to flat pixels; pixels that a short flat file does not supply are left untouched.
#include "picture/rgbe_reader.h"

#include <locale.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "image/zero_filled_store.h"

namespace {

constexpr std::size_t line_size = 256;
constexpr std::int32_t min_run_length_width = 8;
constexpr std::int32_t max_run_length_width = 0x7FFF;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Skips a run of white space, possibly empty, as a blank in a scan pattern does.
const char* skip_space(const char* p) {
  while (is_space(*p)) ++p;
  return p;
}

// A "%d" conversion at p: white space, an optional sign, at least one digit. A value outside
// the int range is no match, where the C library's own conversion would be undefined.
bool scan_int(const char*& p, std::int32_t& value) {
  const char* s = skip_space(p);
  bool negative = *s == '-';
  if (*s == '+' || *s == '-') ++s;
  if (!is_digit(*s)) return false;
  std::int64_t magnitude = 0;
  for (; is_digit(*s); ++s) {
    magnitude = magnitude * 10 + (*s - '0');
    if (magnitude > std::int64_t{INT32_MAX} + 1) return false;
  }
  if (!negative && magnitude > INT32_MAX) return false;
  value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  p = s;
  return true;
}

// A "%g" conversion at p, in the C locale whatever the program's locale is.
bool scan_float(const char* p, float& value) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  char* end = nullptr;
  float number = c_locale != locale_t{} ? strtof_l(p, &end, c_locale) : std::strtof(p, &end);
  if (end == p) return false;
  value = number;
  return true;
}

// "NAME=%g": the name at the start of the line, then one number.
bool scan_variable(const char* line, const char* name, float& value) {
  std::size_t length = std::strlen(name);
  return std::strncmp(line, name, length) == 0 && scan_float(line + length, value);
}

// "-Y %d +X %d", storing each number as it is read; true when both were read.
bool scan_resolution(const char* line, rgbe_header_values& header) {
  if (line[0] != '-' || line[1] != 'Y') return false;
  const char* p = line + 2;
  if (!scan_int(p, header.height)) return false;
  header.height_seen = true;
  p = skip_space(p);
  if (p[0] != '+' || p[1] != 'X') return false;
  p += 2;
  if (!scan_int(p, header.width)) return false;
  header.width_seen = true;
  return true;
}

// Reads up to count four-byte pixels straight out of the file's buffer; fewer when the file
// ends. Returns the number stored.
std::size_t read_flat(byte_reader& file, color* out, std::size_t count) {
  std::size_t done = 0;
  while (done < count && file.request(4)) {
    std::size_t n = std::min(count - done, file.available() / 4);
    const std::uint8_t* bytes = file.next();
    for (std::size_t i = 0; i < n; ++i, bytes += 4) {
      rgbe_to_color(bytes[0], bytes[1], bytes[2], bytes[3], out[done + i]);
    }
    file.consume(n * 4);
    done += n;
  }
  return done;
}

// Fills one component plane of run-length scanline y (of height). Every count is checked
// against the room left in the plane before a byte is stored.
read_outcome read_plane(byte_reader& file, std::uint8_t* plane, std::int32_t width, std::int32_t y,
                        std::int32_t height) {
  const std::int64_t scanline = std::int64_t{y} + 1;
  std::int32_t filled = 0;
  while (filled < width) {
    if (!file.request(2)) return refusal(read_reason::scanline_cut_short, scanline, height);
    std::int32_t count = file.next()[0];
    std::uint8_t value = file.next()[1];
    file.consume(2);
    std::int32_t room = width - filled;
    if (count > 128) {
      std::int32_t run = count - 128;
      if (run > room) return refusal(read_reason::run_past_plane, scanline, run, room);
      std::memset(plane + filled, value, static_cast<std::size_t>(run));
      filled += run;
    } else {
      if (count == 0) return refusal(read_reason::zero_count, scanline);
      if (count > room) return refusal(read_reason::literal_past_plane, scanline, count, room);
      plane[filled] = value;
      auto rest = static_cast<std::size_t>(count - 1);
      if (file.read(plane + filled + 1, rest) != rest) {
        return refusal(read_reason::scanline_cut_short, scanline, height);
      }
      filled += count;
    }
  }
  return {};
}

struct free_deleter {
  void operator()(void* memory) const { std::free(memory); }
};

}  // namespace

read_outcome parse_rgbe_header(byte_reader& file, rgbe_header_values& header) {
  header = rgbe_header_values{};
  char line[line_size];

  // The identification line: only its first two characters count.
  if (!file.read_line(line, sizeof line)) return refusal(read_reason::empty_file);
  if (line[0] != '#' || line[1] != '?') return refusal(read_reason::no_identification);

  bool format_seen = false;
  bool resolution_seen = false;
  for (;;) {
    if (!file.read_line(line, sizeof line)) {
      if (format_seen) return refusal(read_reason::no_resolution_line);
      if (resolution_seen) return refusal(read_reason::no_format_line);
      return refusal(read_reason::no_format_or_resolution_line);
    }
    // The format line is compared whole, so a carriage return or a trailing blank spoils it.
    if (std::strcmp(line, "FORMAT=32-bit_rle_rgbe\n") == 0) format_seen = true;
    float value = 0.0f;
    if (scan_variable(line, "GAMMA=", value)) header.gamma = value;
    if (scan_variable(line, "EXPOSURE=", value)) {
      header.exposure = static_cast<float>(std::pow(2.0, static_cast<double>(value)));
    }
    // A line that gives only the rows still changes height.
    if (scan_resolution(line, header)) resolution_seen = true;
    if (format_seen && resolution_seen) return {};
  }
}

void commit_rgbe_header(const rgbe_header_values& header, bmp_float& picture) {
  release_pixel_store(picture.pixels);
  picture.pixels = nullptr;
  picture.gamma = header.gamma;
  picture.exposure = header.exposure;
  if (header.height_seen) picture.height = header.height;
  if (header.width_seen) picture.width = header.width;
}

bool read_rgbe_header(bmp_float& picture, byte_reader& file) {
  rgbe_header_values header;
  const read_outcome outcome = parse_rgbe_header(file, header);
  commit_rgbe_header(header, picture);
  return !outcome.refused();
}

read_outcome decode_rgbe_pixels(byte_reader& file, std::int32_t width, std::int32_t height,
                                color* out, std::size_t& written) {
  written = 0;
  const std::size_t total = width > 0 && height > 0
                                ? static_cast<std::size_t>(width) * static_cast<std::size_t>(height)
                                : 0;

  // Widths that run-length encoding cannot describe are always flat; a short file is accepted.
  if (width < min_run_length_width || width > max_run_length_width) {
    written = read_flat(file, out, total);
    return {};
  }

  const auto plane_size = static_cast<std::size_t>(width);
  std::unique_ptr<std::uint8_t, free_deleter> planes;
  for (std::int32_t y = 0; y < height; ++y) {
    const std::int64_t scanline = std::int64_t{y} + 1;
    if (!file.request(4)) {
      return refusal(
          file.available() == 0 ? read_reason::scanline_missing : read_reason::scanline_cut_short,
          scanline, height);
    }
    const std::uint8_t* start = file.next();

    // Anything but a scanline header is the first pixel of flat data up to the picture's end.
    if (start[0] != 0x02 || start[1] != 0x02 || start[2] >= 0x80) {
      written += read_flat(file, out + written, total - written);
      return {};
    }
    const std::int32_t scanline_width = start[2] * 256 + start[3];
    if (scanline_width != width) {
      return refusal(read_reason::scanline_width_differs, scanline, scanline_width, width);
    }
    file.consume(4);

    // One buffer of four planes, red, green, blue and exponent, serves every scanline.
    if (!planes) {
      planes.reset(static_cast<std::uint8_t*>(std::malloc(plane_size * 4)));
      if (!planes) return refusal(read_reason::out_of_memory, width, height);
    }
    std::uint8_t* const red = planes.get();
    std::uint8_t* const green = red + plane_size;
    std::uint8_t* const blue = green + plane_size;
    std::uint8_t* const exponent = blue + plane_size;
    for (std::uint8_t* plane : {red, green, blue, exponent}) {
      const read_outcome plane_outcome = read_plane(file, plane, width, y, height);
      if (plane_outcome.refused()) return plane_outcome;
    }

    // Combine the planes into the scanline's pixels.
    color* row = out + written;
    for (std::size_t x = 0; x < plane_size; ++x) {
      rgbe_to_color(red[x], green[x], blue[x], exponent[x], row[x]);
    }
    written += plane_size;
  }
  return {};
}

bool read_rgbe_pixels(bmp_float& picture, byte_reader& file, std::size_t& written) {
  return !decode_rgbe_pixels(file, picture.width, picture.height, picture.pixels, written)
              .refused();
}

bool read_rgbe_pixels(bmp_float& picture, byte_reader& file) {
  std::size_t written = 0;
  return read_rgbe_pixels(picture, file, written);
}
