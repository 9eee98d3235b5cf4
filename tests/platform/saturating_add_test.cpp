// saturating_add: sums inside the 32-bit range are exact, sums beyond it stay at its ends.
#include "platform/saturating_add.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

namespace {

struct sum_case {
  const char* name;
  std::int32_t a;
  std::int32_t b;
  std::int32_t sum;  // worked out by hand
};

void PrintTo(const sum_case& c, std::ostream* out) {
  *out << c.name;
}

class saturating_add_sums : public ::testing::TestWithParam<sum_case> {};

TEST_P(saturating_add_sums, give_the_sum_or_the_end_of_the_range) {
  const sum_case& c = GetParam();
  EXPECT_EQ(saturating_add(c.a, c.b), c.sum);
  EXPECT_EQ(saturating_add(c.b, c.a), c.sum);
}

// 2147473647 + 10000 is exactly INT32_MAX; one more and the sum would wrap.
INSTANTIATE_TEST_SUITE_P(
    table, saturating_add_sums,
    ::testing::Values(sum_case{"small", 7, -3, 4},
                      sum_case{"reaches_the_top_exactly", 2147473647, 10000, 2147483647},
                      sum_case{"one_past_the_top", 2147473648, 10000, 2147483647},
                      sum_case{"top_plus_top", 2147483647, 2147483647, 2147483647},
                      sum_case{"reaches_the_bottom_exactly", -2147483647, -1, -2147483647 - 1},
                      sum_case{"one_past_the_bottom", -2147483647 - 1, -1, -2147483647 - 1},
                      sum_case{"bottom_plus_top", -2147483647 - 1, 2147483647, -1}));

}  // namespace
