// The PFM reader on files built here byte by byte: colour and grey in both byte orders, rows
// bottom first, the header's white space, values kept bit for bit, refusals with their texts, and
// a stop request between rows.
#include "picture/pfm_reader.h"

#include <gtest/gtest.h>

#include <bit>
#include <cctype>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "image/bmp_float.h"
#include "image/zero_filled_store.h"
#include "picture/read_outcome.h"
#include "picture/stop_request.h"
#include "tests/picture/picture_bytes.h"
#include "tests/picture/nth_stop_question.h"

namespace {

// A test name from a case's name: its letters and digits, anything else an underscore.
template <typename test_case>
std::string case_name(const testing::TestParamInfo<test_case>& info) {
  std::string name;
  for (const char* p = info.param.name; *p != '\0'; ++p) {
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  }
  return name;
}

enum class byte_order { little, big };

// The header text, then each value's 32 bits, least significant byte first for little.
bytes pfm_file(std::string_view header, const std::vector<float>& values, byte_order order) {
  bytes file = text(header);
  for (const float v : values) {
    const auto bits = std::bit_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) {
      const int shift = order == byte_order::little ? 8 * i : 24 - 8 * i;
      file.push_back(static_cast<std::uint8_t>(bits >> shift));
    }
  }
  return file;
}

float from_bits(std::uint32_t bits) {
  return std::bit_cast<float>(bits);
}

bool same_bits(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

const float inf = std::numeric_limits<float>::infinity();
// A quiet NaN with a payload, a subnormal and a value whose first big-endian byte is a space.
const float nan_payload = from_bits(0x7FC00123);
const float subnormal = from_bits(0x00000007);
const float space_first = from_bits(0x20304050);

struct accepted_case {
  const char* name;
  bytes file;
  std::int32_t width;
  std::int32_t height;
  // Picture order: row 0 (the file's last row) first.
  std::vector<color> pixels;
};

void PrintTo(const accepted_case& c, std::ostream* os) {
  *os << c.name;
}

// Picture rows of a 2 x 2 colour file, and the same values in the file's order: bottom row first.
const std::vector<color> colour_rows{{1.5f, -2.0f, 0.1f},
                                     {inf, -inf, nan_payload},
                                     {subnormal, -0.0f, 3.0e38f},
                                     {space_first, 0.0f, -1.0e-3f}};
std::vector<float> colour_in_file_order() {
  std::vector<float> out;
  for (const std::size_t i : {2, 3, 0, 1}) {
    out.insert(out.end(), {colour_rows[i].red, colour_rows[i].green, colour_rows[i].blue});
  }
  return out;
}

std::vector<color> grey(const std::vector<float>& values) {
  std::vector<color> out;
  for (const float v : values) out.push_back({v, v, v});
  return out;
}

std::vector<accepted_case> accepted_cases() {
  return {
      {"colour little-endian",
       pfm_file("PF\n2 2\n-1.0\n", colour_in_file_order(), byte_order::little), 2, 2, colour_rows},
      {"colour big-endian", pfm_file("PF\n2 2\n1.0\n", colour_in_file_order(), byte_order::big), 2,
       2, colour_rows},
      // File rows (7, 8, 9) then (-4, 5, 6): the second is the picture's top row.
      {"grey little-endian",
       pfm_file("Pf\n3 2\n-1\n", {7.0f, 8.0f, 9.0f, -4.0f, inf, nan_payload}, byte_order::little),
       3, 2, grey({-4.0f, inf, nan_payload, 7.0f, 8.0f, 9.0f})},
      // Any white space between the words, a plus sign, a scale whose magnitude is not 1, and a
      // first value that begins with a space byte: only one white space byte ends the header.
      {"grey big-endian, loose white space, scale 4.5",
       pfm_file("Pf \r\n 1\t\t3\n\n+4.5\n", {space_first, 0.25f, -8.0f}, byte_order::big), 1, 3,
       grey({-8.0f, 0.25f, space_first})},
      {"colour one pixel, scale -inf",
       pfm_file("PF 1 1 -inf ", {0.5f, 0.75f, 2.0f}, byte_order::little),
       1,
       1,
       {{0.5f, 0.75f, 2.0f}}},
  };
}

class pfm_accepted : public testing::TestWithParam<accepted_case> {};

TEST_P(pfm_accepted, gives_the_file_values_bit_for_bit_with_row_0_from_the_last_file_row) {
  const accepted_case& c = GetParam();
  byte_reader file(c.file.data(), c.file.size());
  bmp_float picture;
  const read_outcome outcome = read_pfm(file, picture);
  ASSERT_FALSE(outcome.refused()) << read_reason_text(outcome);
  ASSERT_EQ(picture.width, c.width);
  ASSERT_EQ(picture.height, c.height);
  ASSERT_NE(picture.pixels, nullptr);
  // A tone pass that changes nothing, as for a Radiance file without tone lines.
  EXPECT_EQ(picture.gamma, 1.0f);
  EXPECT_EQ(picture.exposure, 1.0f);
  for (std::size_t i = 0; i < c.pixels.size(); ++i) {
    const color& got = picture.pixels[i];
    const color& want = c.pixels[i];
    EXPECT_TRUE(same_bits(got.red, want.red) && same_bits(got.green, want.green) &&
                same_bits(got.blue, want.blue))
        << "pixel " << i << ": " << got.red << " " << got.green << " " << got.blue;
  }
}

INSTANTIATE_TEST_SUITE_P(files, pfm_accepted, testing::ValuesIn(accepted_cases()),
                         case_name<accepted_case>);

struct refused_case {
  const char* name;
  bytes file;
  read_reason reason;
  const char* text;
};

void PrintTo(const refused_case& c, std::ostream* os) {
  *os << c.name;
}

std::vector<refused_case> refused_cases() {
  const std::vector<float> six(6, 1.0f);
  return {
      {"another letter", text("PG\n1 1\n-1\n"), read_reason::pfm_no_signature,
       "the file does not begin with PF or Pf and white space"},
      {"no white space after PF", text("PFM\n1 1\n-1\n"), read_reason::pfm_no_signature,
       "the file does not begin with PF or Pf and white space"},
      {"only PF", text("PF"), read_reason::pfm_header_cut,
       "the file ends inside the PFM header (2 bytes)"},
      {"no white space after the scale", text("PF\n2 2\n-1.0"), read_reason::pfm_header_cut,
       "the file ends inside the PFM header (11 bytes)"},
      {"width with a letter", text("PF\n2x 2\n-1\n"), read_reason::pfm_bad_width,
       "the PFM header's width is not a whole number"},
      {"width with a point", text("PF\n2.0 2\n-1\n"), read_reason::pfm_bad_width,
       "the PFM header's width is not a whole number"},
      {"height a lone sign", text("PF\n2 -\n-1\n"), read_reason::pfm_bad_height,
       "the PFM header's height is not a whole number"},
      {"scale two points", text("PF\n2 2\n1.0.0\n"), read_reason::pfm_bad_scale,
       "the PFM header's scale is not a number"},
      {"scale a word", text("Pf\n2 2\nlittle\n"), read_reason::pfm_bad_scale,
       "the PFM header's scale is not a number"},
      {"scale 0", text("PF\n2 2\n0\n"), read_reason::pfm_scale_gives_no_order,
       "the PFM header's scale is 0 or NaN, whose sign gives no byte order"},
      {"scale -0.0", text("PF\n2 2\n-0.0\n"), read_reason::pfm_scale_gives_no_order,
       "the PFM header's scale is 0 or NaN, whose sign gives no byte order"},
      {"scale nan", text("PF\n2 2\nnan\n"), read_reason::pfm_scale_gives_no_order,
       "the PFM header's scale is 0 or NaN, whose sign gives no byte order"},
      {"width 0", text("PF\n0 2\n-1\n"), read_reason::size_not_positive,
       "picture size 0 x 2 has a side below 1"},
      {"negative height", text("Pf\n3 -2\n-1\n"), read_reason::size_not_positive,
       "picture size 3 x -2 has a side below 1"},
      // 46341 x 46341 is the smallest square past 2^31 - 1 pixels; nothing is read or
      // allocated for it.
      {"more pixels than the limit", text("PF\n46341 46341\n-1\n"), read_reason::size_too_large,
       "picture size 46341 x 46341 has 2147488281 pixels, more than 2147483647"},
      {"width past 64 bits", text("Pf\n123456789012345678901234567890 2\n-1\n"),
       read_reason::size_too_large,
       "picture size 9223372036854775807 x 2 has more than 2147483647 pixels"},
      {"colour, no pixel data", text("PF\n2 3\n-1\n"), read_reason::pfm_rows_cut,
       "the file ends before the end of PFM row 1 of 3, counted from the bottom as the file "
       "stores them"},
      // Two whole rows of two pixels (12 floats) and half of the third.
      {"colour, cut in the top row",
       pfm_file("PF\n2 3\n-1\n", std::vector<float>(15, 1.0f), byte_order::little),
       read_reason::pfm_rows_cut,
       "the file ends before the end of PFM row 3 of 3, counted from the bottom as the file "
       "stores them"},
      // A grey row of 3 takes 12 bytes: one row and 2 bytes more.
      {"grey, cut in the second row",
       [] {
         bytes f = pfm_file("Pf\n3 2\n1\n", {1.0f, 2.0f, 3.0f}, byte_order::big);
         append(f, bytes{0x3F, 0x80});
         return f;
       }(),
       read_reason::pfm_rows_cut,
       "the file ends before the end of PFM row 2 of 2, counted from the bottom as the file "
       "stores them"},
  };
}

class pfm_refused : public testing::TestWithParam<refused_case> {};

TEST_P(pfm_refused, gives_its_reason_and_leaves_the_picture_as_it_was) {
  const refused_case& c = GetParam();
  // A picture that holds something already, which a refusal must not touch.
  bmp_float picture;
  picture.width = 3;
  picture.height = 1;
  picture.pixels = static_cast<color*>(allocate_pixel_store(3 * sizeof(color)));
  picture.pixels[2] = {4.0f, 5.0f, 6.0f};
  picture.gamma = 2.5f;
  picture.exposure = 0.25f;
  color* const store = picture.pixels;

  byte_reader file(c.file.data(), c.file.size());
  const read_outcome outcome = read_pfm(file, picture);
  EXPECT_EQ(outcome.reason, c.reason);
  EXPECT_EQ(read_reason_text(outcome), c.text);
  EXPECT_EQ(picture.pixels, store);
  EXPECT_EQ(picture.pixels[2].green, 5.0f);
  EXPECT_EQ(picture.width, 3);
  EXPECT_EQ(picture.height, 1);
  EXPECT_EQ(picture.gamma, 2.5f);
  EXPECT_EQ(picture.exposure, 0.25f);
}

INSTANTIATE_TEST_SUITE_P(files, pfm_refused, testing::ValuesIn(refused_cases()),
                         case_name<refused_case>);

TEST(pfm_reader, a_stop_request_between_any_two_rows_ends_the_read_and_leaves_the_picture) {
  const int height = 5;
  const bytes file_bytes =
      pfm_file("PF\n2 5\n-1\n", std::vector<float>(2 * 3 * height, 0.5f), byte_order::little);
  for (yes_from = 1;; ++yes_from) {
    SCOPED_TRACE("yes from asking " + std::to_string(yes_from));
    ASSERT_LT(yes_from, 100) << "the reader never finished";
    byte_reader file(file_bytes.data(), file_bytes.size());
    bmp_float picture;
    questions_asked = 0;
    set_stop_question(yes_from_the_nth_asking);
    const read_outcome outcome = read_pfm(file, picture);
    set_stop_question(nullptr);
    if (questions_asked < yes_from) {
      // Never told to stop: the picture is read.
      EXPECT_FALSE(outcome.refused()) << read_reason_text(outcome);
      break;
    }
    EXPECT_EQ(outcome.reason, read_reason::interrupted);
    EXPECT_EQ(picture.pixels, nullptr);
    EXPECT_EQ(picture.width, 0);
  }
  // Asked before every row, so that a long read ends within a row of a stop.
  EXPECT_GT(yes_from, height);
}

}  // namespace
