// The Radiance reader on bytes built here: header matching, pixel conversion, flat and
// run-length scanlines with every refusal.
#include "picture/rgbe_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "image/zero_filled_store.h"
#include "tests/picture/picture_bytes.h"

namespace {

using namespace std::string_literals;

// Computes the reference colour from the formula, independently of the reader's table: mantissa
// times 2^(exponent byte - 136), with exponent byte 0 giving black whatever the mantissas. For
// {128, 64, 32, 129} the factor is 2^-7, so red is 1.0.
color expected_color(const rgbe& p) {
  if (p[3] == 0) return {};
  auto factor = static_cast<float>(std::exp2(static_cast<double>(p[3]) - 136.0));
  return {static_cast<float>(p[0]) * factor, static_cast<float>(p[1]) * factor,
          static_cast<float>(p[2]) * factor};
}

// Compares without a tolerance. That works because an 8-bit mantissa times a power of two in this
// range is exact in a float, even for the smallest exponents, where the result is subnormal. The
// index serves the failure message alone.
void expect_same(const color& actual, const color& expected, std::size_t index) {
  EXPECT_EQ(actual.red, expected.red) << "pixel " << index;
  EXPECT_EQ(actual.green, expected.green) << "pixel " << index;
  EXPECT_EQ(actual.blue, expected.blue) << "pixel " << index;
}

// ---- pixel conversion ----

TEST(rgbe_to_color, table_matches_the_formula_for_every_exponent_and_mantissa) {
  for (int e = 0; e < 256; ++e) {
    for (int m = 0; m < 256; ++m) {
      auto mantissa = static_cast<std::uint8_t>(m);
      // Green runs through the mantissas backwards, so red and green differ in each pixel and a
      // swap of the two channels would show.
      rgbe p{mantissa, static_cast<std::uint8_t>(255 - m), mantissa, static_cast<std::uint8_t>(e)};
      color c;
      rgbe_to_color(p[0], p[1], p[2], p[3], c);
      color want = expected_color(p);
      // Bit patterns, so that +0 and -0 would differ too.
      ASSERT_EQ(std::bit_cast<std::uint32_t>(c.red), std::bit_cast<std::uint32_t>(want.red))
          << "e " << e << " m " << m;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(c.green), std::bit_cast<std::uint32_t>(want.green))
          << "e " << e << " m " << m;
    }
  }
}

TEST(rgbe_to_color, examples) {
  color c;
  rgbe_to_color(128, 64, 32, 129, c);
  EXPECT_EQ(c.red, 1.0f);
  EXPECT_EQ(c.green, 0.5f);
  EXPECT_EQ(c.blue, 0.25f);
  // The same colour object is used again and still holds 1, 0.5 and 0.25, so the zeros below have
  // to be stored by this call. Full mantissas show that exponent byte 0 overrides them.
  rgbe_to_color(255, 255, 255, 0, c);
  EXPECT_EQ(c.red, 0.0f);
  EXPECT_EQ(c.green, 0.0f);
  EXPECT_EQ(c.blue, 0.0f);
  rgbe_to_color(1, 0, 0, 128, c);
  EXPECT_EQ(c.red, std::ldexp(1.0f, -8));
}

// ---- header ----

struct header_case {
  const char* name;
  std::string file;
  bool accepted;
  // Gamma, exposure and size are checked for refused headers too: what was read before the refusal
  // stays. A file with GAMMA=2 and a resolution but no format line still expects gamma 2 and its
  // size.
  float gamma;
  float exposure;
  std::int32_t height;  // the picture starts with width and height 0
  std::int32_t width;
};

// GoogleTest finds this by argument lookup and prints the case name in place of the raw bytes of
// the struct.
void PrintTo(const header_case& c, std::ostream* os) {
  *os << c.name;
}

// The newline belongs to the constant because the line counts only with it; the cases that put a
// blank, a carriage return or the end of the file there are refused.
const std::string format_line = "FORMAT=32-bit_rle_rgbe\n";
// A first piece of exactly 255 characters: the rest of the line is read as a line of its own.
const std::string piece_255(255, 'c');

// The expected exposure is 2 to the number in the file, and a later line replaces an earlier one:
// 1 then 2 gives 2^2 = 4, not 2^3 = 8. Numbers are stored as they are matched, so "-Y 12 +X"
// leaves height 12 and width 0. The long lines turn on the 255-character pieces: after 255 filler
// characters "-Y" opens a new piece and matches, after 254 it is the last character of the first
// piece and does not. The NUL case needs the s suffix, since a plain literal would end at the NUL.
std::vector<header_case> header_cases() {
  return {
      {"plain", "#?RADIANCE\n" + format_line + "\n-Y 2 +X 3\n", true, 1.0f, 1.0f, 2, 3},
      {"any identification text", "#?whatever it says\n" + format_line + "-Y 2 +X 3\n", true, 1.0f,
       1.0f, 2, 3},
      {"resolution before format", "#?\n-Y 4 +X 5\n# comment\n" + format_line, true, 1.0f, 1.0f, 4,
       5},
      {"exposure 1 gives 2", "#?\nEXPOSURE=1\n" + format_line + "-Y 1 +X 1\n", true, 1.0f, 2.0f, 1,
       1},
      {"exposure -1 gives 0.5", "#?\nEXPOSURE=-1\n" + format_line + "-Y 1 +X 1\n", true, 1.0f, 0.5f,
       1, 1},
      {"exposures replace, not accumulate",
       "#?\nEXPOSURE=1\nEXPOSURE=2\n" + format_line + "-Y 1 +X 1\n", true, 1.0f, 4.0f, 1, 1},
      {"gamma", "#?\nGAMMA=2.2\n" + format_line + "-Y 1 +X 1\n", true, 2.2f, 1.0f, 1, 1},
      {"blank before the number, text after it",
       "#?\nGAMMA= \t2xyz\nEXPOSURE=1.5e0 stops\n" + format_line + "-Y 1 +X 1\n", true, 2.0f,
       static_cast<float>(std::pow(2.0, 1.5)), 1, 1},
      {"names are case sensitive and anchored",
       "#?\ngamma=2\n GAMMA=3\nXEXPOSURE=1\n" + format_line + "-Y 1 +X 1\n", true, 1.0f, 1.0f, 1,
       1},
      {"name without a number", "#?\nGAMMA=x\n" + format_line + "-Y 1 +X 1\n", true, 1.0f, 1.0f, 1,
       1},
      {"decimal point whatever the locale", "#?\nGAMMA=0.5\n" + format_line + "-Y 1 +X 1\n", true,
       0.5f, 1.0f, 1, 1},
      {"resolution blanks match none or many", "#?\n" + format_line + "-Y7+X  \t 9 trailing\n",
       true, 1.0f, 1.0f, 7, 9},
      {"later resolution replaces", "#?\n-Y 1 +X 1\n-Y 6 +X 8\n" + format_line, true, 1.0f, 1.0f, 6,
       8},
      {"signed numbers", "#?\n" + format_line + "-Y +3 +X -4\n", true, 1.0f, 1.0f, 3, -4},
      {"int limits are numbers", "#?\n" + format_line + "-Y -2147483648 +X 2147483647\n", true,
       1.0f, 1.0f, INT32_MIN, INT32_MAX},
      {"pattern at the start of the second piece",
       "#?\n" + piece_255 + "-Y 2 +X 3 and the rest of the 300 characters...\n" + format_line, true,
       1.0f, 1.0f, 2, 3},
      {"pattern inside the first piece is no match",
       "#?\n" + piece_255.substr(1) + "-Y 2 +X 3 and the rest of the 300 characters..\n" +
           format_line,
       false, 1.0f, 1.0f, 0, 0},
      {"second piece of the identification line is a header line",
       "#?" + piece_255.substr(2) + format_line + "-Y 2 +X 3\n", true, 1.0f, 1.0f, 2, 3},
      // Refused headers: each is read to the end of the file.
      {"empty", "", false, 1.0f, 1.0f, 0, 0},
      {"no identification", "#!RADIANCE\n" + format_line + "-Y 2 +X 3\n", false, 1.0f, 1.0f, 0, 0},
      {"identification only", "#?RADIANCE\n", false, 1.0f, 1.0f, 0, 0},
      {"no format line", "#?\nGAMMA=2\n-Y 2 +X 3\n", false, 2.0f, 1.0f, 2, 3},
      {"carriage return before the newline", "#?\nFORMAT=32-bit_rle_rgbe\r\n-Y 2 +X 3\n", false,
       1.0f, 1.0f, 2, 3},
      {"trailing blank", "#?\nFORMAT=32-bit_rle_rgbe \n-Y 2 +X 3\n", false, 1.0f, 1.0f, 2, 3},
      {"format line without its newline", "#?\n-Y 2 +X 3\nFORMAT=32-bit_rle_rgbe", false, 1.0f,
       1.0f, 2, 3},
      {"other format", "#?\nFORMAT=32-bit_rle_xyze\n-Y 2 +X 3\n", false, 1.0f, 1.0f, 2, 3},
      {"other orientation", "#?\n" + format_line + "+Y 2 +X 3\n-Y 2 -X 3\n-y 2 +x 3\n", false, 1.0f,
       1.0f, 2, 0},
      {"half a resolution line sets height", "#?\n" + format_line + "-Y 12 +X\n", false, 1.0f, 1.0f,
       12, 0},
      {"rows too large for an int", "#?\n" + format_line + "-Y 2147483648 +X 3\n", false, 1.0f,
       1.0f, 0, 0},
      {"columns too large for an int", "#?\n" + format_line + "-Y 5 +X 99999999999999999999\n",
       false, 1.0f, 1.0f, 5, 0},
      {"NUL ends the line's text", "#?\n-Y 2 +X 3\nFORMAT=32-bit_rle_rgbe\0\n"s, false, 1.0f, 1.0f,
       2, 3},
  };
}

class rgbe_header_test : public testing::TestWithParam<header_case> {};

TEST_P(rgbe_header_test, matches_lines_as_scanned_input) {
  const header_case& c = GetParam();
  // The first pixel byte follows the header; an accepted header leaves the file on it.
  bytes file = text(c.file);
  // A single marker byte shows that an accepted header is consumed exactly: one byte too many
  // leaves nothing, one too few leaves more than one. In files without a final newline it joins
  // the last line.
  file.push_back(0xA5);
  byte_reader reader(file.data(), file.size());
  bmp_float picture;
  // A mismatch here does not end the test, so the fields below are still compared, for refused
  // headers as well.
  EXPECT_EQ(read_rgbe_header(picture, reader), c.accepted);
  EXPECT_EQ(picture.gamma, c.gamma);
  EXPECT_EQ(picture.exposure, c.exposure);
  EXPECT_EQ(picture.height, c.height);
  EXPECT_EQ(picture.width, c.width);
  if (c.accepted) {
    // This has to stop the test on failure, because the next line reads a byte that must be there.
    ASSERT_EQ(reader.available(), 1u);
    EXPECT_EQ(reader.next()[0], 0xA5);
  }
}

INSTANTIATE_TEST_SUITE_P(cases, rgbe_header_test, testing::ValuesIn(header_cases()));

TEST(rgbe_header, sets_gamma_and_exposure_to_one_before_reading) {
  bytes file = text("#?\n" + format_line + "-Y 1 +X 1\n");
  byte_reader reader(file.data(), file.size());
  bmp_float picture;
  // The file has neither a GAMMA nor an EXPOSURE line, so the ones expected below can come only
  // from the reader resetting these two values.
  picture.gamma = 3.0f;
  picture.exposure = 0.0f;
  ASSERT_TRUE(read_rgbe_header(picture, reader));
  EXPECT_EQ(picture.gamma, 1.0f);
  EXPECT_EQ(picture.exposure, 1.0f);
}

// A header replaces the picture's size, so the store held for the old size goes, whether the
// header is accepted or not; parse_rgbe_header alone touches no picture.
TEST(rgbe_header, releases_the_store_of_the_old_size) {
  // The first text lacks the format line and is refused, the second is accepted. Both state 1000
  // by 1000, so the same checks hold for both.
  for (const std::string& file_text :
       {"#?\nGAMMA=2\n-Y 1000 +X 1000\n"s, "#?\n" + format_line + "-Y 1000 +X 1000\n"}) {
    SCOPED_TRACE(file_text);
    bytes file = text(file_text);
    bmp_float picture;
    picture.width = 2;
    picture.height = 1;
    // Room for exactly the 2 x 1 pixels of the old size. The picture holds this store until
    // read_rgbe_header releases it, so the test does not free it.
    picture.pixels = static_cast<color*>(allocate_pixel_store(2 * sizeof(color)));
    ASSERT_NE(picture.pixels, nullptr);

    byte_reader parse_only(file.data(), file.size());
    rgbe_header_values header;
    parse_rgbe_header(parse_only, header);
    EXPECT_EQ(header.width, 1000);
    EXPECT_NE(picture.pixels, nullptr);
    EXPECT_EQ(picture.width, 2);

    // Parsing has moved the first reader on, so the second pass over the same bytes needs a new
    // one.
    byte_reader reader(file.data(), file.size());
    // The result is left unchecked on purpose, as it differs between the two texts while the
    // effect on the store must not.
    read_rgbe_header(picture, reader);
    EXPECT_EQ(picture.pixels, nullptr);
    EXPECT_EQ(picture.width, 1000);
    EXPECT_EQ(picture.height, 1000);
    // A sample near the far corner of the new size has to read as black. With the old two-pixel
    // store still attached, this position would lie far outside it.
    const color far = *picture.sample(998.5f, 998.5f);
    EXPECT_EQ(far.red, 0.0f);
  }
}

// ---- pixel data ----

// Decodes data for a picture of the given size into a store with one spare pixel behind it; the
// store is prefilled with a marker so that untouched pixels can be told apart.
struct decoded {
  bool accepted = false;
  // Counts pixels, not bytes: a complete 10 x 1 picture gives 10.
  std::size_t written = 0;
  std::size_t left = 0;  // bytes of the file not consumed
  std::vector<color> pixels;
};

// Decoding cannot produce these values, since mantissas are unsigned and the factors are not
// negative. A pixel equal to the marker was therefore not written.
const color marker{-1.0f, -2.0f, -3.0f};

// Lends the vector's buffer to a picture for one read_rgbe_pixels call. The pointer is cleared
// before the picture goes out of scope, so that the vector stays the sole owner.
decoded decode(const bytes& data, std::int32_t width, std::int32_t height) {
  decoded out;
  // Both factors are widened before multiplying, so the product is formed in std::size_t. The
  // extra element is the spare pixel that catches a write past the end.
  out.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) + 1, marker);
  bmp_float picture;
  picture.width = width;
  picture.height = height;
  picture.pixels = out.pixels.data();
  byte_reader reader(data.data(), data.size());
  out.accepted = read_rgbe_pixels(picture, reader, out.written);
  out.left = reader.available();
  picture.pixels = nullptr;  // the store belongs to the vector
  return out;
}

bool is_marker(const color& c) {
  return c.red == marker.red && c.green == marker.green && c.blue == marker.blue;
}

// Every pixel before `count` holds its expected colour; the rest, spare included, is untouched.
void expect_pixels(const decoded& d, const std::vector<rgbe>& expected, std::size_t count) {
  // Runs over the store, not over the expected list, which needs at least count entries but may be
  // longer or shorter than the picture. With count 9 in a 7 x 2 picture, pixels 0 to 8 are
  // compared and 9 to 14 must still be markers.
  for (std::size_t i = 0; i < d.pixels.size(); ++i) {
    if (i < count) {
      expect_same(d.pixels[i], expected_color(expected[i]), i);
    } else {
      EXPECT_TRUE(is_marker(d.pixels[i])) << "pixel " << i << " was written";
    }
  }
}

// Gives the same pixels for the same seed; the unsigned arithmetic wraps by definition. Red is 200
// at indices 0 to 4, 15 to 19, 30 to 34 and so on, so the first pixel never looks like a scanline
// header. Exponent bytes stay within 120 to 135, which avoids the black of exponent 0.
std::vector<rgbe> pattern(std::size_t count, int seed) {
  std::vector<rgbe> out;
  std::uint32_t state = static_cast<std::uint32_t>(seed) * 2654435761u + 1;
  for (std::size_t i = 0; i < count; ++i) {
    state = state * 1664525u + 1013904223u;
    // Stretches of equal bytes for runs, changing ones for literals.
    auto v = static_cast<std::uint8_t>((i / 5) % 3 == 0 ? 200 : state >> 24);
    out.push_back({v, static_cast<std::uint8_t>(v ^ 0x55), static_cast<std::uint8_t>(i),
                   static_cast<std::uint8_t>(120 + (state >> 28))});
  }
  return out;
}

TEST(rgbe_pixels, run_and_literal_pieces_fill_a_plane) {
  // Red: a run of five 7s and a literal 1..5; the other planes plain runs.
  bytes data = scanline_header(10);
  // The pieces of each plane have to add up to the width, here 5 + 5 = 10, before the next plane
  // starts. The planes follow in the order red, green, blue, exponent.
  append(data, run(5, 7));
  append(data, literal({1, 2, 3, 4, 5}));
  append(data, run(10, 0));
  append(data, run(10, 0));
  append(data, run(10, 136));  // factor 1: the colour is the mantissa itself
  decoded d = decode(data, 10, 1);
  ASSERT_TRUE(d.accepted);
  EXPECT_EQ(d.written, 10u);
  const float red[10] = {7, 7, 7, 7, 7, 1, 2, 3, 4, 5};
  for (int x = 0; x < 10; ++x) EXPECT_EQ(d.pixels[static_cast<std::size_t>(x)].red, red[x]);
  EXPECT_TRUE(is_marker(d.pixels[10]));
}

// Tests the border between the two kinds of piece: 0x80 is still a literal length, while a larger
// count such as 0x85 announces a run. Taken as a run, 0x80 would have length 0.
TEST(rgbe_pixels, count_0x80_is_a_literal_of_128) {
  std::vector<rgbe> row = pattern(128, 1);
  bytes data = scanline_header(128);
  for (int component = 0; component < 4; ++component) {
    // A scanline stores its components apart, so the interleaved pixels are regrouped into one
    // plane of 128 bytes per component.
    bytes plane;
    for (const rgbe& p : row) plane.push_back(p[static_cast<std::size_t>(component)]);
    append(data, literal(plane));
  }
  // Byte 4 is the first after the four-byte scanline header. The check makes sure the helper wrote
  // one piece of 128, since shorter pieces would miss the border case.
  ASSERT_EQ(data[4], 0x80);
  decoded d = decode(data, 128, 1);
  ASSERT_TRUE(d.accepted);
  expect_pixels(d, row, 128);
}

TEST(rgbe_pixels, run_length_scanlines_decode_in_file_order) {
  // 300 is 1 * 256 + 44, so both width bytes of the scanline header matter, and it exceeds the
  // length of a single piece, so each plane takes several.
  const std::int32_t width = 300;
  const std::int32_t height = 5;
  std::vector<rgbe> all = pattern(static_cast<std::size_t>(width * height), 2);
  bytes data;
  for (std::int32_t y = 0; y < height; ++y) {
    append(data,
           rle_scanline(std::vector<rgbe>(all.begin() + y * width, all.begin() + (y + 1) * width)));
  }
  // Data after the last scanline is not read.
  append(data, text("trailing"));
  decoded d = decode(data, width, height);
  ASSERT_TRUE(d.accepted);
  EXPECT_EQ(d.written, all.size());
  EXPECT_EQ(d.left, 8u);
  expect_pixels(d, all, all.size());
}

struct refusal_case {
  const char* name;
  bytes data;  // for a picture 10 pixels wide and 3 rows high
};

void PrintTo(const refusal_case& c, std::ostream* os) {
  *os << c.name;
}

bytes full_scanline() {
  return rle_scanline(pattern(10, 3));
}

bytes with(std::initializer_list<bytes> parts) {
  bytes out;
  for (const bytes& p : parts) append(out, p);
  return out;
}

// Each entry is meant to fail for one reason. A literal of 5 leaves room for 5, so a run of 6 is
// one too long. A header stating width 9 for a picture of width 10 is refused, not read as a flat
// pixel. Two good scanlines and then nothing is refused as well, though flat data may end early.
std::vector<refusal_case> refusal_cases() {
  bytes line = full_scanline();
  // Three sound planes after a broken first one, so that only the broken piece can refuse.
  bytes rest = with({run(10, 1), run(10, 2), run(10, 130)});
  return {
      {"run longer than the room left",
       with({scanline_header(10), literal({1, 2, 3, 4, 5}), run(6, 9), rest, line, line})},
      {"literal longer than the room left",
       with({scanline_header(10), run(5, 1), literal({1, 2, 3, 4, 5, 6}), rest, line, line})},
      {"count byte 0",
       with({scanline_header(10), run(5, 1), bytes{0x00, 7}, run(5, 1), rest, line, line})},
      {"scanline header with another width",
       with({bytes{0x02, 0x02, 0x00, 0x09}, bytes(line.begin() + 4, line.end()), line, line})},
      {"scanline header cut short", with({line, line, bytes{0x02, 0x02, 0x00}})},
      {"file ends before a scanline", with({line, line})},
      {"count without value", with({scanline_header(10), bytes{0x85}})},
      {"literal cut short", with({scanline_header(10), bytes{0x05, 1, 2, 3}})},
      {"cut off in the third scanline", with({line, line, bytes(line.begin(), line.end() - 3)})},
  };
}

class rgbe_refusal_test : public testing::TestWithParam<refusal_case> {};

TEST_P(rgbe_refusal_test, refuses_the_data) {
  // The size has to match the one the cases were built for, 10 wide and 3 high.
  decoded d = decode(GetParam().data, 10, 3);
  EXPECT_FALSE(d.accepted);
  // Nothing beyond the picture is ever written, refused or not.
  EXPECT_TRUE(is_marker(d.pixels.back()));
}

INSTANTIATE_TEST_SUITE_P(cases, rgbe_refusal_test, testing::ValuesIn(refusal_cases()));

struct flat_case {
  const char* name;
  std::int32_t width;
  std::int32_t height;
  std::size_t pixels_in_file;
  std::size_t extra_bytes;  // after the last whole pixel
  bytes first_pixel;        // replaces the start of the pixel data when not empty
};

void PrintTo(const flat_case& c, std::ostream* os) {
  *os << c.name;
}

class rgbe_flat_test : public testing::TestWithParam<flat_case> {};

TEST_P(rgbe_flat_test, reads_whole_pixels_up_to_the_picture_or_the_file_end) {
  const flat_case& c = GetParam();
  std::vector<rgbe> pixels = pattern(c.pixels_in_file, 4);
  if (!c.first_pixel.empty()) {
    // Takes four bytes, so a non-empty first_pixel needs that many and the case needs at least one
    // pixel in the file. The change is made before encoding, so the expected colours include it.
    pixels[0] = {c.first_pixel[0], c.first_pixel[1], c.first_pixel[2], c.first_pixel[3]};
  }
  bytes data = flat_pixels(pixels);
  data.insert(data.end(), c.extra_bytes, 0x11);
  decoded d = decode(data, c.width, c.height);
  ASSERT_TRUE(d.accepted);
  std::size_t total = static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height);
  // The smaller of picture and file decides: 9 whole pixels for a 7 x 2 picture give 9, and 9 for
  // a 3 x 2 picture give 6. Leftover bytes of a partial pixel add nothing.
  std::size_t expected = std::min(total, c.pixels_in_file);
  EXPECT_EQ(d.written, expected);
  expect_pixels(d, pixels, expected);
}

// Several cases start with 02 02 and must still be read as flat: width 4 is too narrow for
// run-length scanlines, 40000 too wide, and at width 10 the third byte 0x80 rules a header out.
// The bytes 01 01 01 07 are a pixel like any other, not a repeat count.
INSTANTIATE_TEST_SUITE_P(
    cases, rgbe_flat_test,
    testing::ValuesIn(std::vector<flat_case>{
        {"7 x 2 with exactly 14 pixels", 7, 2, 14, 0, {}},
        {"ends early inside a pixel", 7, 2, 9, 3, {}},
        {"ends right after the header", 5, 3, 0, 0, {}},
        {"more data than the picture", 3, 2, 9, 5, {}},
        {"width 4 starting with 02 02", 4, 2, 8, 0, {0x02, 0x02, 0x00, 0x04}},
        {"01 01 01 n is an ordinary pixel", 3, 1, 3, 0, {0x01, 0x01, 0x01, 0x07}},
        {"width above 32767 is flat", 40000, 1, 40000, 0, {0x02, 0x02, 0x7F, 0xFF}},
        {"wide flat picture ends early", 40000, 2, 50001, 2, {}},
        {"not a scanline header when hi has its top bit", 10, 2, 20, 0, {0x02, 0x02, 0x80, 0x0A}},
    }));

TEST(rgbe_pixels, switch_to_flat_after_a_run_length_scanline) {
  const std::int32_t width = 16;
  const std::int32_t height = 3;
  std::vector<rgbe> all = pattern(static_cast<std::size_t>(width * height), 5);
  all[static_cast<std::size_t>(width)][0] = 0x01;  // the second scanline starts with no header
  bytes data = rle_scanline(std::vector<rgbe>(all.begin(), all.begin() + width));
  // The other 32 pixels follow without scanline headers. Once the second scanline has started
  // flat, the rest of the picture is read as flat, the third scanline included.
  append(data, flat_pixels(std::vector<rgbe>(all.begin() + width, all.end())));
  // Further pixels after the picture's last one are neither read nor stored.
  append(data, flat_pixels(pattern(4, 6)));
  decoded d = decode(data, width, height);
  ASSERT_TRUE(d.accepted);
  EXPECT_EQ(d.written, all.size());
  // The four further pixels take 4 bytes each, so 16 bytes must remain.
  EXPECT_EQ(d.left, 16u);
  expect_pixels(d, all, all.size());
}

TEST(rgbe_pixels, flat_data_after_the_switch_may_end_early) {
  std::vector<rgbe> all = pattern(16 * 3, 7);
  all[16][0] = 0x00;
  bytes data = rle_scanline(std::vector<rgbe>(all.begin(), all.begin() + 16));
  // Five flat pixels follow the 16 of the first scanline, which gives the 21 expected below. The
  // single byte after them is no whole pixel and is dropped without a refusal, unlike a run-length
  // scanline that is cut short.
  append(data, flat_pixels(std::vector<rgbe>(all.begin() + 16, all.begin() + 21)));
  data.push_back(0x42);
  decoded d = decode(data, 16, 3);
  ASSERT_TRUE(d.accepted);
  EXPECT_EQ(d.written, 21u);
  expect_pixels(d, all, 21);
}

}  // namespace
