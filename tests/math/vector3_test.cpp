// Unit length and the guarded arc cosine.
#include <gtest/gtest.h>

#include <limits>
#include <ostream>

#include "math/safe_acos.h"
#include "math/vector3.h"

namespace {

// Table-driven checks that compare results exactly, with no tolerance: each row of an array
// becomes one GoogleTest case, which runs the function on the row's input and expects the row's
// stored float.
struct normalize_case {
  vector3 in, out;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace;
// without it a failing case is shown as raw bytes.
void PrintTo(const normalize_case& c, std::ostream* os) {
  *os << "(" << c.in.x << ", " << c.in.y << ", " << c.in.z << ")";
}

// First row: the length is sqrt(9 + 16) = 5, giving 3 / 5 and 4 / 5.
const normalize_case normalize_cases[] = {
    {{3, 4, 0}, {0.6f, 0.8f, 0}},     {{0, 0, 400}, {0, 0, 1}},
    {{0, -2, 0}, {0, -1, 0}},         {{0, 0, 0}, {0, 0, 0}},  // left as it is
    {{1e-30f, 0, 0}, {1e-30f, 0, 0}},  // its square rounds to 0, so its length is 0 too
};

class normalize_table : public testing::TestWithParam<normalize_case> {};

TEST_P(normalize_table, divides_by_the_length) {
  // A copy, because normalize changes its argument and GetParam() is const.
  vector3 v = GetParam().in;
  normalize(v);
  EXPECT_EQ(v.x, GetParam().out.x);
  EXPECT_EQ(v.y, GetParam().out.y);
  EXPECT_EQ(v.z, GetParam().out.z);
}

INSTANTIATE_TEST_SUITE_P(normalize, normalize_table, testing::ValuesIn(normalize_cases));

struct acos_case {
  // Double, since -1e300 has no finite float value.
  double x;
  float result;
};

void PrintTo(const acos_case& c, std::ostream* os) {
  *os << c.x;
}

const acos_case acos_cases[] = {
    {1.0, 0.0f},
    {-1.0, 3.1415927f},
    {0.0, 1.5707964f},  // pi / 2 rounded to single precision
    {0.5, 1.0471976f},
    {1.0000001, 0.0f},
    {2.0, 0.0f},
    {std::numeric_limits<double>::infinity(), 0.0f},
    {-1.0000001, 3.1415927f},
    {-1e300, 3.1415927f},
};

class safe_acos_table : public testing::TestWithParam<acos_case> {};

TEST_P(safe_acos_table, stays_within_zero_and_pi) {
  // A NaN result would fail here, as NaN equals nothing.
  EXPECT_EQ(safe_acos(GetParam().x), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(safe_acos, safe_acos_table, testing::ValuesIn(acos_cases));

}  // namespace
