// The run-length writer that the tests, the benchmark and the sample generator share: the pieces
// it chooses at the limits of a run (3 to 127) and of a literal (1 to 128), worked out by hand.
#include "picture/rgbe_encoder.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <vector>

#include "tests/picture/picture_bytes.h"

namespace {

bytes repeated(std::size_t count, std::uint8_t value) {
  return bytes(count, value);
}

// count bytes no three of which in a row are equal.
bytes changing(std::size_t count) {
  bytes out;
  // Neighbours differ by 7 modulo 256, so no two are equal even where the byte wraps: i = 36 gives
  // 253 and i = 37 gives 260, stored as 4.
  for (std::size_t i = 0; i < count; ++i) out.push_back(static_cast<std::uint8_t>(i * 7 + 1));
  return out;
}

bytes joined(std::initializer_list<bytes> parts) {
  bytes out;
  for (const bytes& part : parts) append(out, part);
  return out;
}

// One input plane and the exact bytes it must encode to, leaving out anything already in the
// output buffer.
struct plane_case {
  const char* name;
  bytes plane;
  bytes want;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// plane_case.
void PrintTo(const plane_case& c, std::ostream* os) {
  *os << c.name;
}

// What remains after a full run of 127 decides the next piece: 128 and 129 equal bytes leave 1 and
// 2, too few for a run, while 130 leaves 3, which is one.
std::vector<plane_case> plane_cases() {
  return {
      {"empty plane", {}, {}},
      {"one byte", {9}, literal({9})},
      {"two equal bytes stay a literal", {9, 9}, literal({9, 9})},
      {"three equal bytes are a run", {9, 9, 9}, run(3, 9)},
      {"a literal ends where a run starts",
       {1, 2, 5, 5, 5, 5},
       joined({literal({1, 2}), run(4, 5)})},
      {"a pair inside a literal stays in it", {1, 4, 4, 2}, literal({1, 4, 4, 2})},
      {"run of 127", repeated(127, 3), run(127, 3)},
      {"run of 128: the last byte is a literal", repeated(128, 3),
       joined({run(127, 3), literal({3})})},
      {"run of 129: the last two are a literal", repeated(129, 3),
       joined({run(127, 3), literal({3, 3})})},
      {"run of 130: two runs", repeated(130, 3), joined({run(127, 3), run(3, 3)})},
      {"literal of 128", changing(128), literal(changing(128))},
      {"literal of 129 is split after 128", changing(129),
       joined({literal(changing(128)), literal({changing(129).back()})})},
      {"run after a full literal", joined({changing(128), repeated(4, 0)}),
       joined({literal(changing(128)), run(4, 0)})},
  };
}

class rgbe_plane_test : public testing::TestWithParam<plane_case> {};

TEST_P(rgbe_plane_test, chooses_the_pieces_worked_out_by_hand) {
  bytes out{0xAA};  // appends after what is there
  append_rgbe_plane(out, GetParam().plane.data(), GetParam().plane.size());
  // Comparing the whole buffer, leading 0xAA included, also catches an encoder that clears or
  // overwrites earlier output.
  EXPECT_EQ(out, joined({{0xAA}, GetParam().want}));
}

// Without a name generator the tests are numbered, so case names may hold spaces and colons; they
// show up through PrintTo.
INSTANTIATE_TEST_SUITE_P(cases, rgbe_plane_test, testing::ValuesIn(plane_cases()));

TEST(rgbe_scanline, header_then_red_green_blue_and_exponent_planes) {
  // Read down the columns: red 1, 2, 3 changes, green 5, 5, 5 is a run, blue 7, 7, 8 has only a
  // pair and stays a literal, and exponent 130 is a run.
  const std::vector<rgbe> pixels = {{1, 5, 7, 130}, {2, 5, 7, 130}, {3, 5, 8, 130}};
  bytes out;
  append_rgbe_scanline(out, pixels.data(), pixels.size());
  EXPECT_EQ(out, joined({{0x02, 0x02, 0x00, 0x03},
                         literal({1, 2, 3}),
                         run(3, 5),
                         literal({7, 7, 8}),
                         run(3, 130)}));
}

TEST(rgbe_scanline, header_holds_the_width_high_byte_first) {
  bytes out;
  // The two bytes of 0x1234 differ, so a swapped order would show.
  append_rgbe_scanline_header(out, 0x1234);
  EXPECT_EQ(out, (bytes{0x02, 0x02, 0x12, 0x34}));
}

}  // namespace
