// Reader of Radiance RGBE pictures.
//
// Where this reader knowingly differs from others of the format: header lines are read in
// pieces of at most 255 characters, each tested as a line of its own; only the "-Y h +X w"
// orientation is known; a number too large for an int does not match; no half step is added to
// the mantissa; a scanline that does not start with a scanline header switches the rest of the
// picture to flat pixels; pixels that a short flat file does not supply are left untouched.
#include "picture/rgbe_reader.h"

#include <locale.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "image/worker_pool.h"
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

// ---- the parallel decoder's pieces ----

// Bytes a run-length scanline of width pixels takes at most (a two-byte run for every byte of
// every plane) and at least (a two-byte run for every 127 bytes).
std::size_t longest_scanline(std::int32_t width) {
  return 4 + 4 * 2 * static_cast<std::size_t>(width);
}
std::size_t shortest_scanline(std::int32_t width) {
  return 4 + 4 * 2 * ((static_cast<std::size_t>(width) + 126) / 127);
}

// Pixels a worker takes at least, so that small pictures stay on the calling thread.
constexpr std::size_t pixels_per_part = std::size_t{1} << 15;
// How many helpings of scanlines a block is cut into per worker.
constexpr std::size_t grains_per_part = 8;

enum class scanline_walk { complete, needs_more, refused, not_run_length };

// Walks run-length scanline y in data[0, size) without storing anything, making the
// same checks in the same order as the reference decoder. complete: length gets the scanline's
// bytes. needs_more: the data ends inside it. refused: fault gets the reason. not_run_length: the
// data does not start with a scanline header.
scanline_walk walk_scanline(const std::uint8_t* data, std::size_t size, std::int32_t width,
                            std::int32_t y, std::size_t& length, read_outcome& fault) {
  if (size < 4) return scanline_walk::needs_more;
  if (data[0] != 0x02 || data[1] != 0x02 || data[2] >= 0x80) return scanline_walk::not_run_length;
  const std::int64_t scanline = std::int64_t{y} + 1;
  const std::int32_t scanline_width = data[2] * 256 + data[3];
  if (scanline_width != width) {
    fault = refusal(read_reason::scanline_width_differs, scanline, scanline_width, width);
    return scanline_walk::refused;
  }
  std::size_t at = 4;
  for (int plane = 0; plane < 4; ++plane) {
    std::int32_t filled = 0;
    while (filled < width) {
      if (size - at < 2) return scanline_walk::needs_more;
      const std::int32_t count = data[at];
      at += 2;
      const std::int32_t room = width - filled;
      if (count > 128) {
        const std::int32_t run = count - 128;
        if (run > room) {
          fault = refusal(read_reason::run_past_plane, scanline, run, room);
          return scanline_walk::refused;
        }
        filled += run;
      } else {
        if (count == 0) {
          fault = refusal(read_reason::zero_count, scanline);
          return scanline_walk::refused;
        }
        if (count > room) {
          fault = refusal(read_reason::literal_past_plane, scanline, count, room);
          return scanline_walk::refused;
        }
        const auto rest = static_cast<std::size_t>(count - 1);
        if (size - at < rest) return scanline_walk::needs_more;
        at += rest;
        filled += count;
      }
    }
  }
  length = at;
  return scanline_walk::complete;
}

// Decodes one scanline that walk_scanline accepted into row, through planes (4 * width bytes).
void decode_walked_scanline(const std::uint8_t* data, std::int32_t width, std::uint8_t* planes,
                            color* row) {
  const auto plane_size = static_cast<std::size_t>(width);
  const std::uint8_t* at = data + 4;
  for (std::size_t plane = 0; plane < 4; ++plane) {
    std::uint8_t* const bytes = planes + plane * plane_size;
    std::size_t filled = 0;
    while (filled < plane_size) {
      const std::uint8_t count = at[0];
      if (count > 128) {
        const std::size_t run = count - 128u;
        std::memset(bytes + filled, at[1], run);
        filled += run;
        at += 2;
      } else {
        // The value byte and the count - 1 bytes after it are the literal.
        std::memcpy(bytes + filled, at + 1, count);
        filled += count;
        at += 1 + count;
      }
    }
  }
  const std::uint8_t* const red = planes;
  const std::uint8_t* const green = red + plane_size;
  const std::uint8_t* const blue = green + plane_size;
  const std::uint8_t* const exponent = blue + plane_size;
  for (std::size_t x = 0; x < plane_size; ++x) {
    rgbe_to_color(red[x], green[x], blue[x], exponent[x], row[x]);
  }
}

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

read_outcome decode_rgbe_pixels_reference(byte_reader& file, std::int32_t width,
                                          std::int32_t height, color* out, std::size_t& written) {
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
      if (!planes) {
        return refusal(read_reason::out_of_memory, width, height,
                       static_cast<std::int64_t>(plane_size * 4));
      }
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

read_outcome decode_rgbe_pixels(byte_reader& file, std::int32_t width, std::int32_t height,
                                color* out, std::size_t& written, std::size_t block_size) {
  written = 0;
  if (width < min_run_length_width || width > max_run_length_width || height <= 0) {
    return decode_rgbe_pixels_reference(file, width, height, out, written);
  }
  const auto plane_size = static_cast<std::size_t>(width);
  const auto rows = static_cast<std::size_t>(height);

  // Everything the rounds need, allocated here and now: the workers allocate nothing. The block
  // always holds a whole scanline; it need not hold more than the whole picture's data.
  const std::size_t capacity = std::min(
      std::max(block_size, longest_scanline(width)),
      rows > SIZE_MAX / longest_scanline(width) ? SIZE_MAX : rows * longest_scanline(width));
  const std::size_t most_per_block = std::min(rows, capacity / shortest_scanline(width) + 1);
  const std::size_t parts = std::max<std::size_t>(1, worker_count());
  std::unique_ptr<std::uint8_t, free_deleter> block(
      static_cast<std::uint8_t*>(std::malloc(capacity)));
  // Where each scanline of the block starts, and one entry for the end of the last.
  std::unique_ptr<std::uint32_t, free_deleter> starts(
      static_cast<std::uint32_t*>(std::malloc((most_per_block + 1) * sizeof(std::uint32_t))));
  std::unique_ptr<std::uint8_t, free_deleter> planes(
      static_cast<std::uint8_t*>(std::malloc(parts * 4 * plane_size)));
  if (!block || !starts || !planes) {
    const std::size_t asked =
        capacity + (most_per_block + 1) * sizeof(std::uint32_t) + parts * 4 * plane_size;
    return refusal(read_reason::out_of_memory, width, height, static_cast<std::int64_t>(asked));
  }

  read_outcome outcome;
  bool flat_follows = false;
  std::size_t held = 0;                    // bytes carried over at the block's front
  std::uint64_t offset = file.position();  // of the block's first byte in the file
  std::size_t y = 0;                       // the next scanline to walk
  std::size_t used = 0;                    // bytes of the block walked
  std::size_t size = 0;
  for (;;) {
    // Fill the block behind what was carried over; a short read is the file's end.
    const std::size_t wanted = capacity - held;
    const std::size_t got = file.read(block.get() + held, wanted);
    const bool at_end = got < wanted;
    size = held + got;

    // Find the starts of every scanline that lies wholly in the block.
    const std::uint8_t* const data = block.get();
    const std::size_t first = y;
    used = 0;
    bool stop = false;
    while (y < rows) {
      std::size_t length = 0;
      const scanline_walk walk = walk_scanline(data + used, size - used, width,
                                               static_cast<std::int32_t>(y), length, outcome);
      if (walk == scanline_walk::complete) {
        starts.get()[y - first] = static_cast<std::uint32_t>(used);
        used += length;
        ++y;
        continue;
      }
      if (walk == scanline_walk::needs_more && !at_end) break;
      if (walk == scanline_walk::needs_more) {
        outcome =
            refusal(size == used ? read_reason::scanline_missing : read_reason::scanline_cut_short,
                    static_cast<std::int64_t>(y) + 1, height);
      }
      flat_follows = walk == scanline_walk::not_run_length;
      stop = true;
      break;
    }
    if (y == rows) stop = true;
    starts.get()[y - first] = static_cast<std::uint32_t>(used);

    // Decode them on the workers, each through planes of its own. The scanlines are taken a few
    // at a time as each worker is ready for more, so that a worker whose core is busy with other
    // work holds up no one.
    const std::size_t count = y - first;
    const std::size_t part_count =
        std::min({parts, count, std::max<std::size_t>(1, count * plane_size / pixels_per_part)});
    const std::size_t grain =
        std::max<std::size_t>(1, count / (std::max<std::size_t>(1, part_count) * grains_per_part));
    std::atomic<std::size_t> next{0};
    color* const block_out = out + first * plane_size;
    const std::uint32_t* const block_starts = starts.get();
    std::uint8_t* const all_planes = planes.get();
    run_in_parallel(part_count, 1, [&](std::size_t begin, std::size_t) {
      // The range's first part names the planes: ranges never share one.
      std::uint8_t* const own_planes = all_planes + begin * 4 * plane_size;
      for (;;) {
        const std::size_t from = next.fetch_add(grain, std::memory_order_relaxed);
        if (from >= count) break;
        const std::size_t to = std::min(count, from + grain);
        for (std::size_t i = from; i < to; ++i) {
          decode_walked_scanline(data + block_starts[i], width, own_planes,
                                 block_out + i * plane_size);
        }
      }
    });
    written = y * plane_size;
    if (stop) break;

    // Carry the unfinished scanline over to the next round.
    held = size - used;
    std::memmove(block.get(), block.get() + used, held);
    offset += used;
  }

  if (flat_follows) {
    // Anything but a scanline header is the first pixel of flat data up to the picture's end:
    // first the whole pixels left in the block, then one split between the block and the file,
    // then the file.
    const std::size_t missing = rows * plane_size - written;
    const std::uint8_t* data = block.get() + used;
    const std::size_t left = size - used;
    const std::size_t in_block = std::min(missing, left / 4);
    for (std::size_t i = 0; i < in_block; ++i, data += 4) {
      rgbe_to_color(data[0], data[1], data[2], data[3], out[written + i]);
    }
    written += in_block;
    const std::uint64_t after_block_pixels = offset + used + in_block * 4;
    if (in_block == missing) {
      file.seek(after_block_pixels);
      return outcome;
    }
    if (const std::size_t split = left - in_block * 4; split > 0) {
      std::uint8_t pixel[4];
      std::memcpy(pixel, data, split);
      if (file.read(pixel + split, 4 - split) != 4 - split) {
        // The file ends inside that pixel, which stays unread.
        file.seek(after_block_pixels);
        return outcome;
      }
      rgbe_to_color(pixel[0], pixel[1], pixel[2], pixel[3], out[written++]);
    }
    written += read_flat(file, out + written, rows * plane_size - written);
    return outcome;
  }
  // Give back what was read past the last scanline.
  if (!outcome.refused()) file.seek(offset + used);
  return outcome;
}

bool read_rgbe_pixels(bmp_float& picture, byte_reader& file, std::size_t& written) {
  return !decode_rgbe_pixels(file, picture.width, picture.height, picture.pixels, written)
              .refused();
}

bool read_rgbe_pixels(bmp_float& picture, byte_reader& file) {
  std::size_t written = 0;
  return read_rgbe_pixels(picture, file, written);
}
