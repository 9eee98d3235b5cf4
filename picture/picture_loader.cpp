// Fills the picture from a file, in the format that its first bytes announce: OpenEXR, PNG,
// JPEG, PFM, BMP, and Radiance RGBE for anything else.
//
// Nothing here throws (the OpenEXR reader catches what its library throws): stores come from
// allocate_pixel_store, and a failed allocation leaves the picture without pixels. The picture's
// old store never outlives a file that was opened: it is replaced by the new picture or released
// with the refusal. Only pixels that the file supplied are visited after decoding, so a short file
// that claims a huge picture costs no more than its own length; the rest of the store stays as the
// allocator gave it, black.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "image/bmp_8.h"
#include "image/bmp_float.h"
#include "image/tone_pass.h"
#include "image/zero_filled_store.h"
#include "picture/bmp_reader.h"
#include "picture/byte_reader.h"
#include "picture/exr_reader.h"
#include "picture/jpeg_reader.h"
#include "picture/open_file.h"
#include "picture/pfm_reader.h"
#include "picture/picture_loader.h"
#include "picture/picture_statistics.h"
#include "picture/png_reader.h"
#include "picture/reader_size_limit.h"
#include "picture/rgbe_reader.h"
#include "picture/stop_request.h"

namespace {

void release_pixels(bmp_float& picture) {
  release_pixel_store(picture.pixels);
  picture.pixels = nullptr;
}

// Copies a BMP picture into the picture as assign would, converting only the pixels that the
// file supplied; all others are zero in both stores, and zero bytes convert to 0.0. A refused
// file leaves width and height as they were.
read_outcome load_bmp(bmp_float& picture, byte_reader& file) {
  release_pixels(picture);
  bmp_8 image;
  read_outcome outcome;
  const std::size_t stored = read_bmp_from(image, file, &outcome);
  if (image.pixels == nullptr) return outcome;
  if (!picture_size_fits(image.width, image.height, sizeof(color))) {
    outcome.reason = read_reason::size_too_large;
    outcome.numbers = {image.width, image.height, 0};
    return outcome;
  }

  const auto width = static_cast<std::size_t>(image.width);
  const std::size_t store_bytes = width * static_cast<std::size_t>(image.height) * sizeof(color);
  auto* store = static_cast<color*>(allocate_pixel_store(store_bytes));
  if (store == nullptr) {
    outcome.reason = read_reason::out_of_memory;
    outcome.numbers = {image.width, image.height, static_cast<std::int64_t>(store_bytes)};
    return outcome;
  }
  // Whole rows from the bottom up, then the start of the row above them.
  std::size_t left = stored;
  for (std::int32_t y = image.height - 1; y >= 0 && left > 0; --y) {
    const std::size_t in_row = std::min(left, width);
    color* row = store + static_cast<std::size_t>(y) * width;
    for (std::size_t x = 0; x < in_row; ++x) {
      row[x] = *image.pixel(static_cast<int>(x), y);
    }
    left -= in_row;
  }
  picture.width = image.width;
  picture.height = image.height;
  picture.pixels = store;
  return outcome;
}

// The most pixels that the rest of a Radiance file can still fill in a picture width pixels
// wide, or 0 when that is not known (a pipe). The cheapest row is run-length encoded: its
// four-byte header and, in each of its four planes, one two-byte run per 127 pixels; flat data
// takes four bytes a pixel. Rows narrower than 8 or wider than 32767 are always flat.
std::size_t pixels_the_file_can_fill(const byte_reader& file, std::int32_t width) {
  const std::int64_t left = file.bytes_left();
  if (left <= 0) return 0;
  const auto bytes = static_cast<std::uint64_t>(left);
  const auto w = static_cast<std::uint64_t>(width);
  if (width < 8 || width > 0x7FFF) return static_cast<std::size_t>(bytes / 4);
  const std::uint64_t cheapest_row = 4 + 4 * 2 * ((w + 126) / 127);
  // One more row for the last, partly filled one.
  return static_cast<std::size_t>((bytes / cheapest_row + 1) * w);
}

// Bytes of a fresh store faulted in between two stop questions: a few tens of milliseconds
// even where pages come slowly.
constexpr std::size_t prefault_slice = std::size_t{16} << 20;

enum class file_format { openexr, png, jpeg, pfm, bmp, radiance };

// The format that the first size bytes of a file announce.
file_format format_of(const std::uint8_t* probe, std::size_t size) {
  const auto starts_with = [&](std::initializer_list<std::uint8_t> magic) {
    return size >= magic.size() && std::equal(magic.begin(), magic.end(), probe);
  };
  if (starts_with({0x76, 0x2F, 0x31, 0x01})) return file_format::openexr;
  if (starts_with({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return file_format::png;
  if (starts_with({0xFF, 0xD8, 0xFF})) return file_format::jpeg;
  if ((starts_with({'P', 'F'}) || starts_with({'P', 'f'})) && size >= 3) {
    const std::uint8_t c = probe[2];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') {
      return file_format::pfm;
    }
  }
  if (starts_with({'B', 'M'})) return file_format::bmp;
  return file_format::radiance;
}

const char* format_name(file_format format) {
  switch (format) {
    case file_format::openexr:
      return "OpenEXR";
    case file_format::png:
      return "PNG";
    case file_format::jpeg:
      return "JPEG";
    case file_format::pfm:
      return "PFM";
    case file_format::bmp:
      return "BMP";
    case file_format::radiance:
      break;
  }
  return "Radiance";
}

}  // namespace

read_outcome load_rgbe(bmp_float& picture, byte_reader& file) {
  // The header's values go into the picture accepted or not; its old store goes with them.
  rgbe_header_values header;
  const read_outcome header_outcome = parse_rgbe_header(file, header);
  commit_rgbe_header(header, picture);
  if (header_outcome.refused()) return header_outcome;
  const std::int32_t width = picture.width;
  const std::int32_t height = picture.height;
  if (!picture_size_fits(width, height, sizeof(color))) {
    return width < 1 || height < 1 ? refusal(read_reason::size_not_positive, width, height)
                                   : refusal(read_reason::size_too_large, width, height);
  }

  // The pixels are decoded into a store of their own, which the picture gets only if accepted.
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  auto* store = static_cast<color*>(allocate_pixel_store(count * sizeof(color)));
  if (store == nullptr) {
    return refusal(read_reason::out_of_memory, width, height,
                   static_cast<std::int64_t>(count * sizeof(color)));
  }
  // Fault in the store's pages on every worker first, but only as far as the file can fill it,
  // so that a short file that claims a huge picture still costs no more than its own length.
  // Where fresh memory is slow to come by this takes a second or more for a big picture, so it
  // goes in slices with a stop question before each, like the reading itself.
  const std::size_t fill_bytes =
      std::min(count, pixels_the_file_can_fill(file, width)) * sizeof(color);
  for (std::size_t done = 0; done < fill_bytes; done += prefault_slice) {
    if (stop_requested()) {
      release_pixel_store(store);
      return refusal(read_reason::interrupted);
    }
    prefault_pixel_store(reinterpret_cast<unsigned char*>(store) + done,
                         std::min(prefault_slice, fill_bytes - done));
  }
  std::size_t written = 0;
  const read_outcome outcome = decode_rgbe_pixels(file, width, height, store, written);
  if (outcome.refused()) {
    release_pixel_store(store);
    return outcome;
  }
  // With gamma and exposure both 1 the pass changes no bit: v * 1 and pow(v, 1) are v.
  if (picture.gamma != 1.0f || picture.exposure != 1.0f) {
    tone_pass(store, written, picture.gamma, picture.exposure);
  }
  picture.pixels = store;
  return outcome;
}

read_outcome load_picture(bmp_float& picture, const char* file_name,
                          statistics_pass statistics) {
  open_file file(file_name);
  if (!file.is_open())
    return refusal(file.interrupted() ? read_reason::interrupted : read_reason::cannot_open);
  byte_reader reader(file.fd());

  // The probe: the first bytes pick the reader; nothing is consumed, so each starts at byte 0.
  reader.request(10);
  read_outcome outcome;
  const file_format format = format_of(reader.next(), reader.available());
  switch (format) {
    case file_format::openexr:
      outcome = read_exr(reader, picture, file_name);
      break;
    case file_format::pfm:
      outcome = read_pfm(reader, picture);
      break;
    case file_format::bmp:
      outcome = load_bmp(picture, reader);
      break;
    case file_format::png:
      outcome = read_png(picture, reader);
      break;
    case file_format::jpeg:
      outcome = read_jpeg(picture, reader);
      break;
    case file_format::radiance:
      outcome = load_rgbe(picture, reader);
      break;
  }
  // The OpenEXR, PFM, PNG and JPEG readers leave a picture that they refuse untouched; its old
  // store goes.
  if (outcome.refused()) release_pixels(picture);
  // A refusal of input that a stop request cut short says nothing about the file.
  if (outcome.refused() && reader.interrupted()) return refusal(read_reason::interrupted);
  // The statistics are of the values the reader left, the header's tone of a Radiance file
  // included, before the viewer gives the store its display tone (or in its pass).
  if (statistics == statistics_pass::own && !outcome.refused() && picture.pixels != nullptr) {
    outcome.statistics = gather_statistics(picture.pixels, picture.width, picture.height);
  }
  outcome.format = format_name(format);
  return outcome;
}

void bmp_float::load(const char* file_name) {
  load_picture(*this, file_name);
}
