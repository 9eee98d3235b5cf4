// Reads Portable Float Map pictures.
//
// The header's three words may be separated by any white space, as in the PNM formats; after the
// scale exactly one white space byte ends the header, since the first float may well begin with a
// byte that looks like white space. Readers that take the scale's magnitude as a brightness
// factor differ from this one: nearly every writer puts 1.0 there, and the values are used as
// stored. Each row is read straight into its place in the store, which is laid out as the file's
// colour rows are (three floats a pixel), then byte-swapped where the file's order is not the
// machine's.
#include "picture/pfm_reader.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "image/color.h"
#include "image/zero_filled_store.h"
#include "picture/reader_size_limit.h"
#include "picture/stop_request.h"

namespace {

bool is_white_space(std::uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Longer words are no sensible number; they are cut here and then fail to parse.
constexpr std::size_t max_word = 64;

// A header word: its bytes (at most max_word of them) and whether it went on past that.
struct header_word {
  char text[max_word];
  std::size_t length = 0;
  bool too_long = false;
};

// Reads the header byte by byte, counting what it consumed for the cut-header reason.
class header_scanner {
 public:
  explicit header_scanner(byte_reader& file) : file_(file) {}

  // The next byte, consumed; false at the end of the file.
  bool next_byte(std::uint8_t& c) {
    if (!file_.request(1)) return false;
    c = *file_.next();
    file_.consume(1);
    ++consumed_;
    return true;
  }

  // Skips white space, then reads a word and the one white space byte that ends it. False when
  // the file ends first.
  bool read_word(header_word& word) {
    std::uint8_t c = 0;
    do {
      if (!next_byte(c)) return false;
    } while (is_white_space(c));
    while (!is_white_space(c)) {
      if (word.length < max_word) {
        word.text[word.length++] = static_cast<char>(c);
      } else {
        word.too_long = true;
      }
      if (!next_byte(c)) return false;
    }
    return true;
  }

  std::size_t consumed() const { return consumed_; }

 private:
  byte_reader& file_;
  std::size_t consumed_ = 0;
};

// A whole number with an optional sign. Magnitudes past what 64 bits hold stay at the largest
// they hold: any such side is refused by the size limit all the same.
bool parse_whole(const header_word& word, std::int64_t& value) {
  if (word.too_long || word.length == 0) return false;
  std::size_t i = 0;
  const bool negative = word.text[0] == '-';
  if (word.text[0] == '-' || word.text[0] == '+') i = 1;
  if (i == word.length) return false;
  std::int64_t magnitude = 0;
  for (; i < word.length; ++i) {
    const char c = word.text[i];
    if (c < '0' || c > '9') return false;
    const int digit = c - '0';
    magnitude = magnitude > (INT64_MAX - digit) / 10 ? INT64_MAX : magnitude * 10 + digit;
  }
  value = negative ? -magnitude : magnitude;
  return true;
}

// A decimal number in the C locale's form, "inf" and "nan" included, with an optional sign.
// Only its sign matters: true with negative set when the number is below zero, false when the
// word is no number or the number is 0 or NaN, which have no usable sign (zero_or_nan then
// tells which).
bool parse_scale_sign(const header_word& word, bool& negative, bool& zero_or_nan) {
  zero_or_nan = false;
  if (word.too_long || word.length == 0) return false;
  const char* begin = word.text;
  const char* end = word.text + word.length;
  // from_chars takes a minus sign but no plus sign.
  if (*begin == '+') ++begin;
  double value = 0.0;
  const auto [stop, error] = std::from_chars(begin, end, value);
  if (stop != end) return false;
  if (error == std::errc::result_out_of_range) {
    // Too large or too small for a double: the written sign still stands.
    negative = *begin == '-';
    return true;
  }
  if (error != std::errc{}) return false;
  if (value == 0.0 || std::isnan(value)) {
    zero_or_nan = true;
    return false;
  }
  negative = value < 0.0;
  return true;
}

void swap_words(std::uint8_t* bytes, std::size_t words) {
  for (std::size_t i = 0; i < words; ++i) {
    std::uint32_t w;
    std::memcpy(&w, bytes + 4 * i, 4);
    w = __builtin_bswap32(w);
    std::memcpy(bytes + 4 * i, &w, 4);
  }
}

// Spreads a row of width grey floats, held at the start of the row's place in the store, into
// width colours. From the last pixel back, so that no grey value is overwritten before it is
// read: pixel x's colour starts at byte 12x, its grey value ends at byte 4x + 4.
void spread_grey(color* row, std::size_t width) {
  auto* bytes = reinterpret_cast<std::uint8_t*>(row);
  for (std::size_t x = width; x-- > 0;) {
    float grey;
    std::memcpy(&grey, bytes + 4 * x, 4);
    const color c{grey, grey, grey};
    std::memcpy(bytes + sizeof(color) * x, &c, sizeof(color));
  }
}

}  // namespace

read_outcome read_pfm(byte_reader& file, bmp_float& picture) {
  // The signature: PF or Pf and one white space byte.
  header_scanner header(file);
  std::uint8_t signature[3];
  for (std::uint8_t& c : signature) {
    if (!header.next_byte(c)) return refusal(read_reason::pfm_header_cut, header.consumed());
  }
  if (signature[0] != 'P' || (signature[1] != 'F' && signature[1] != 'f') ||
      !is_white_space(signature[2])) {
    return refusal(read_reason::pfm_no_signature);
  }
  const bool grey = signature[1] == 'f';

  // Width, height and scale.
  header_word words[3];
  for (header_word& word : words) {
    if (!header.read_word(word)) return refusal(read_reason::pfm_header_cut, header.consumed());
  }
  std::int64_t width = 0, height = 0;
  if (!parse_whole(words[0], width)) return refusal(read_reason::pfm_bad_width);
  if (!parse_whole(words[1], height)) return refusal(read_reason::pfm_bad_height);
  bool little_endian = false, zero_or_nan = false;
  if (!parse_scale_sign(words[2], little_endian, zero_or_nan)) {
    return refusal(zero_or_nan ? read_reason::pfm_scale_gives_no_order
                               : read_reason::pfm_bad_scale);
  }
  if (width < 1 || height < 1) return refusal(read_reason::size_not_positive, width, height);
  if (width > INT32_MAX || height > INT32_MAX ||
      !picture_size_fits(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                         sizeof(color))) {
    return refusal(read_reason::size_too_large, width, height);
  }

  // The rows, bottom first in the file, each into its own place in the store.
  const auto w = static_cast<std::size_t>(width);
  const auto h = static_cast<std::size_t>(height);
  auto* store = static_cast<color*>(allocate_pixel_store(w * h * sizeof(color)));
  if (store == nullptr) {
    return refusal(read_reason::out_of_memory, width, height,
                   static_cast<std::int64_t>(w * h * sizeof(color)));
  }
  const std::size_t row_words = grey ? w : 3 * w;
  const bool swap = little_endian != (std::endian::native == std::endian::little);
  for (std::size_t r = 0; r < h; ++r) {
    if (stop_requested()) {
      release_pixel_store(store);
      return refusal(read_reason::interrupted);
    }
    color* row = store + (h - 1 - r) * w;
    auto* bytes = reinterpret_cast<std::uint8_t*>(row);
    if (file.read(bytes, 4 * row_words) != 4 * row_words) {
      release_pixel_store(store);
      return refusal(read_reason::pfm_rows_cut, static_cast<std::int64_t>(r) + 1, height);
    }
    if (swap) swap_words(bytes, row_words);
    if (grey) spread_grey(row, w);
  }

  release_pixel_store(picture.pixels);
  picture.pixels = store;
  picture.width = static_cast<std::int32_t>(width);
  picture.height = static_cast<std::int32_t>(height);
  picture.gamma = 1.0f;
  picture.exposure = 1.0f;
  return {};
}
