// Rotation matrices and the in-place product.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "math/matrix3.h"
#include "math/vector3.h"

namespace {

// Treats v as a column: component i is row i of m dotted with v, so a unit axis simply picks out
// the matching column of m.
vector3 times(const matrix3& m, const vector3& v) {
  return {m.m[0][0] * v.x + m.m[0][1] * v.y + m.m[0][2] * v.z,
          m.m[1][0] * v.x + m.m[1][1] * v.y + m.m[1][2] * v.z,
          m.m[2][0] * v.x + m.m[2][1] * v.y + m.m[2][2] * v.z};
}

// The single-precision cosine of 90 degrees converted to radians: 90 * 3.1415927 / 180 lies just
// above pi / 2, so this is a tiny negative number rather than 0.
const float epsilon =
    static_cast<float>(std::cos(static_cast<double>(90.0f * 3.1415927f / 180.0f)));

// The exact comparisons in the axis table can only tell a computed cosine from a plain zero
// because epsilon, about -4.4e-8, is not 0.
TEST(rotation, epsilon_is_tiny_but_not_zero) {
  EXPECT_NE(epsilon, 0.0f);
  EXPECT_LT(std::fabs(epsilon), 1e-7f);
}

TEST(rotation, zero_angles_give_exactly_the_identity) {
  matrix3 target;
  target.m[1][2] = 5.0f;  // nothing of the old value may survive
  // The returned reference must be the target itself; the composition test below passes the result
  // of rotation straight into multiply.
  const matrix3& result = rotation(target, 0.0f, 0.0f, 0.0f);
  EXPECT_EQ(&result, &target);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) EXPECT_EQ(target.m[i][j], i == j ? 1.0f : 0.0f) << i << "," << j;
  }
}

struct axis_case {
  const char* name;
  float alpha, beta, gamma;
  vector3 in, out;  // out holds the placeholder 9 where epsilon belongs
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter.
void PrintTo(const axis_case& c, std::ostream* os) {
  *os << c.name;
}

// Stands for epsilon in the table, so it must differ from every real component there, which are
// only 0, 1 and -1.
constexpr float e = 9.0f;
const axis_case axis_cases[] = {
    {"about y, z axis", 90, 0, 0, {0, 0, 1}, {-1, 0, e}},
    {"about y, x axis", 90, 0, 0, {1, 0, 0}, {e, 0, 1}},
    {"about x, z axis", 0, 90, 0, {0, 0, 1}, {0, 1, e}},
    {"about x, y axis", 0, 90, 0, {0, 1, 0}, {0, e, -1}},
    {"about z, x axis", 0, 0, 90, {1, 0, 0}, {e, -1, 0}},
    {"about z, y axis", 0, 0, 90, {0, 1, 0}, {1, e, 0}},
};

class rotation_axes : public testing::TestWithParam<axis_case> {};

TEST_P(rotation_axes, turn_the_unit_axes_by_a_quarter) {
  const axis_case& c = GetParam();
  matrix3 m;
  rotation(m, c.alpha, c.beta, c.gamma);
  const vector3 v = times(m, c.in);
  auto expected = [](float x) { return x == e ? epsilon : x; };
  EXPECT_EQ(v.x, expected(c.out.x));
  EXPECT_EQ(v.y, expected(c.out.y));
  EXPECT_EQ(v.z, expected(c.out.z));
}

INSTANTIATE_TEST_SUITE_P(rotation, rotation_axes, testing::ValuesIn(axis_cases));

TEST(rotation, turns_about_y_then_x_then_z) {
  const float angles[][3] = {{30, 45, 60}, {-170, 95, 13.5f}, {5, -5, 270}, {725, 0, -40}};
  for (const auto& a : angles) {
    matrix3 all, composed, step;
    rotation(all, a[0], a[1], a[2]);
    // Builds z * x * y by multiplying on the right; the rightmost factor acts first, hence y, then
    // x, then z. Reusing step is fine because multiply consumes it before the next rotation
    // overwrites it.
    rotation(composed, 0, 0, a[2]);
    multiply(composed, rotation(step, 0, a[1], 0));
    multiply(composed, rotation(step, a[0], 0, 0));
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        // The two ways round multiply different products; they agree up to rounding.
        EXPECT_NEAR(all.m[i][j], composed.m[i][j], 1e-6f)
            << a[0] << "," << a[1] << "," << a[2] << " at " << i << "," << j;
      }
    }
  }
}

// Small integers keep every product and sum exact in float, so results can be compared with ==.
// The two do not commute: the top left element is 4 for a * b but 9 for b * a.
const matrix3 sample_a = {{{1, 2, 3}, {4, 5, 6}, {7, 8, 10}}};
const matrix3 sample_b = {{{2, 0, 1}, {1, 3, 0}, {0, 1, 4}}};

// EXPECT_EQ treats 0.0 and -0.0 as equal, so a lost sign on the -0.0f in the identity test goes
// unnoticed.
void expect_same(const matrix3& actual, const matrix3& expected) {
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) EXPECT_EQ(actual.m[i][j], expected.m[i][j]) << i << "," << j;
  }
}

TEST(multiply, by_the_identity_changes_nothing) {
  const matrix3 odd = {{{0.1f, -2.5f, 3e7f}, {1e-30f, 0.3f, -0.0f}, {7.25f, 1.0f / 3, 8}}};
  matrix3 a = odd;
  multiply(a, matrix3{});
  expect_same(a, odd);

  // Now the identity is on the left, and multiply overwrites it with the product.
  matrix3 identity;
  multiply(identity, odd);
  expect_same(identity, odd);
}

TEST(multiply, composes_with_the_right_hand_matrix_acting_first) {
  matrix3 a = sample_a;
  multiply(a, sample_b);
  expect_same(a, matrix3{{{4, 9, 13}, {13, 21, 28}, {22, 34, 47}}});

  // And so applies b first: (a * b) v = a (b v).
  const vector3 v{1, -2, 3};
  // Both routes give (25, 55, 95); stepwise, b first turns v into (5, -5, 10).
  const vector3 direct = times(a, v);
  const vector3 stepwise = times(sample_a, times(sample_b, v));
  EXPECT_EQ(direct.x, stepwise.x);
  EXPECT_EQ(direct.y, stepwise.y);
  EXPECT_EQ(direct.z, stepwise.z);
}

}  // namespace
