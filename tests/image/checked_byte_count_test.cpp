// The checked byte count of a store: its boundaries, and a grid against 128-bit arithmetic.
#include "image/checked_byte_count.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>

namespace {

// Table rows pair sides, pixel size and limit with the wanted count, where zero means an empty
// store as well as a refused one. Another test leaves the limit out, and the last walks a grid of
// awkward values and works out each wanted count in wider integers. Table and grid share the two
// limits below.
struct count_case {
  const char* name;
  std::int32_t width;
  std::int32_t height;
  std::size_t pixel_bytes;
  std::size_t limit;
  std::size_t want;
};

// GoogleTest finds this by argument-dependent lookup and prints the name for a failing row, not
// the struct's raw bytes.
void PrintTo(const count_case& c, std::ostream* os) {
  *os << c.name;
}

constexpr std::size_t no_limit = SIZE_MAX;
constexpr std::size_t int_limit = INT32_MAX;

// SIZE_MAX = 2^64 - 1 = 65535 * 65537 * 4294967297, which puts a product exactly on it.
const count_case count_cases[] = {
    {"one pixel", 1, 1, 12, no_limit, 12},
    {"zero width", 0, 5, 4, no_limit, 0},
    {"zero height", 5, 0, 4, no_limit, 0},
    {"negative width", -1, 5, 4, no_limit, 0},
    {"both sides at the int minimum", INT32_MIN, INT32_MIN, 4, no_limit, 0},
    {"zero bytes per pixel", 3, 3, 0, no_limit, 0},
    // (2^31 - 1)^2 * 4 = 18446744056529682436, just below 2^64.
    {"largest sides, four bytes", INT32_MAX, INT32_MAX, 4, no_limit, 18446744056529682436u},
    {"largest sides, eight bytes", INT32_MAX, INT32_MAX, 8, no_limit, 0},
    {"product exactly the size_t maximum", 65535, 65537, 4294967297u, no_limit, SIZE_MAX},
    {"product one step past the size_t maximum", 65535, 65537, 4294967298u, no_limit, 0},
    // Under the readers' limit, 2^31 - 1: 12 * 178956970 = 2147483640, 12 * 178956971 above.
    {"float row at the int limit", 178956970, 1, 12, int_limit, 2147483640},
    {"float row past the int limit", 178956971, 1, 12, int_limit, 0},
    {"float column past the int limit", 1, 178956971, 12, int_limit, 0},
    {"byte row exactly the int limit", INT32_MAX, 1, 1, int_limit, 2147483647},
    {"two byte rows past the int limit", INT32_MAX, 2, 1, int_limit, 0},
    // 46340 * 46341 = 2147441940; 46341^2 = 2147488281 already exceeds the limit as a count.
    {"pixel count below the int limit", 46340, 46341, 1, int_limit, 2147441940},
    {"pixel count past the int limit", 46341, 46341, 1, int_limit, 0},
};

class checked_byte_count_test : public testing::TestWithParam<count_case> {};

TEST_P(checked_byte_count_test, gives_the_product_or_zero) {
  const count_case& c = GetParam();
  EXPECT_EQ(checked_byte_count(c.width, c.height, c.pixel_bytes, c.limit), c.want);
}

// With no name generator the tests are numbered by table position, so inserting a row renumbers
// those after it. The names contain spaces and could not serve as test names.
INSTANTIATE_TEST_SUITE_P(cases, checked_byte_count_test, testing::ValuesIn(count_cases));

TEST(checked_byte_count, default_limit_is_the_size_t_maximum) {
  EXPECT_EQ(checked_byte_count(65535, 65537, 4294967297u), SIZE_MAX);
  // One more byte per pixel adds 65535 * 65537 = 4294967295 to a product already at the maximum.
  EXPECT_EQ(checked_byte_count(65535, 65537, 4294967298u), 0u);
}

// Every combination of awkward sides, pixel sizes and limits against the product in 128 bits.
TEST(checked_byte_count, matches_wide_arithmetic_on_a_grid) {
  // Neighbours straddle a boundary: 536870911 * 4 = 2147483644 fits int_limit, while 536870912 * 4
  // = 2147483648 is one past it.
  const std::int32_t sides[] = {
      INT32_MIN, -1,    0,         1,         2,         3,         46340,         46341,
      65535,     65537, 178956970, 178956971, 536870911, 536870912, INT32_MAX - 1, INT32_MAX};
  const std::size_t pixel_bytes[] = {0, 1, 3, 4, 12, 4294967297u, SIZE_MAX};
  const std::size_t limits[] = {0, 1, 12, int_limit, SIZE_MAX / 2, no_limit};
  for (std::int32_t w : sides) {
    for (std::int32_t h : sides) {
      for (std::size_t b : pixel_bytes) {
        for (std::size_t limit : limits) {
          std::size_t want = 0;
          // Checked before the casts below, which would turn a negative side into a huge unsigned
          // value.
          if (w > 0 && h > 0) {
            // Sides below 2^31 and a size below 2^64 keep the product under 2^126, so it cannot
            // wrap.
            const unsigned __int128 product = static_cast<unsigned __int128>(w) *
                                              static_cast<unsigned __int128>(h) *
                                              static_cast<unsigned __int128>(b);
            // The limit is itself a size_t, so a product within it narrows without loss.
            if (product <= limit) want = static_cast<std::size_t>(product);
          }
          ASSERT_EQ(checked_byte_count(w, h, b, limit), want)
              << w << " x " << h << " x " << b << " under " << limit;
        }
      }
    }
  }
}

}  // namespace
