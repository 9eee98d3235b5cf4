// The arc functions over lanes against the standard double functions rounded to float, bit for
// bit, on the AVX-512 path, the AVX2 path and the portable path. The arc cosine is checked on
// every float by proof_acos_lanes; here a large sample of it. The arc tangent has two arguments,
// too many to try them all: random pairs over all floats, pairs of special values, and pairs whose
// result lies near a float midpoint, where a sloppy vector routine would round the other way.
// Last, the guard itself: which double results the lanes hand back to the standard function.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "math/arc_lanes.h"
#include "math/avx2_switch.h"

namespace {

std::uint32_t bits_of(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

float float_of(std::uint32_t b) {
  float f;
  std::memcpy(&f, &b, sizeof f);
  return f;
}

// The arc cosine as the environment maps define it, independently of safe_acos: 0 above 1,
// 3.1415927 below -1, else the standard double function rounded to float.
float expected_acos(float x) {
  if (x > 1.0f) return 0.0f;
  if (x < -1.0f) return 3.1415927f;
  return static_cast<float>(std::acos(static_cast<double>(x)));
}

float scalar_atan2(float y, float x) {
  return static_cast<float>(std::atan2(static_cast<double>(y), static_cast<double>(x)));
}

// The double k of its own ulps above (k > 0) or below the midpoint between the float f and the
// next float away from zero.
double off_midpoint(float f, std::int64_t k) {
  const float next = std::nextafter(f, std::copysign(std::numeric_limits<float>::infinity(), f));
  const double midpoint = (static_cast<double>(f) + static_cast<double>(next)) / 2;
  return std::bit_cast<double>(std::bit_cast<std::int64_t>(midpoint) + k);
}

// Distance of the double d, in its own ulps, from the nearest midpoint between two floats.
std::int64_t midpoint_distance(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  const std::int64_t low = static_cast<std::int64_t>(b & ((std::uint64_t{1} << 29) - 1));
  return std::llabs(low - (std::int64_t{1} << 28));
}

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float tiny = std::numeric_limits<float>::denorm_min();
constexpr float least_normal = std::numeric_limits<float>::min();
constexpr float huge = std::numeric_limits<float>::max();

enum class lane_path { avx512, avx2, portable };

void PrintTo(lane_path path, std::ostream* out) {
  *out << (path == lane_path::avx512 ? "AVX-512" : path == lane_path::avx2 ? "AVX2" : "portable");
}

// The lanes' values, run on to a whole number of eight-lane groups with ordinary ones.
std::vector<float> padded(std::vector<float> values) {
  while (values.size() % 8 != 0) values.push_back(0.5f);
  return values;
}

// Runs every test once on each path that the processor has.
class arc_lanes_test : public testing::TestWithParam<lane_path> {
 protected:
  void SetUp() override {
    allow_avx2(GetParam() != lane_path::portable);
    allow_avx512(GetParam() == lane_path::avx512);
    if (GetParam() == lane_path::avx2 && !avx2_enabled())
      GTEST_SKIP() << "no AVX2 on this processor";
    if (GetParam() == lane_path::avx512 && !avx512_enabled())
      GTEST_SKIP() << "no AVX-512 on this processor";
  }
  void TearDown() override {
    allow_avx2(true);
    allow_avx512(true);
  }

  // Runs the pairs through atan2_block; returns how many lanes differed.
  static int atan2_mismatches(const std::vector<float>& ys, const std::vector<float>& xs) {
    const std::vector<float> y = padded(ys), x = padded(xs);
    std::vector<float> out(y.size());
    atan2_block(y.data(), x.data(), out.data(), y.size());
    int mismatches = 0;
    for (std::size_t i = 0; i < ys.size(); ++i) {
      const float expected = scalar_atan2(ys[i], xs[i]);
      if (bits_of(out[i]) == bits_of(expected)) continue;
      if (++mismatches <= 10) {
        ADD_FAILURE() << "atan2(" << ys[i] << ", " << xs[i] << ") gave " << out[i]
                      << ", the standard function " << expected;
      }
    }
    return mismatches;
  }

  static int acos_mismatches(const std::vector<float>& xs) {
    const std::vector<float> x = padded(xs);
    std::vector<float> out(x.size());
    safe_acos_block(x.data(), out.data(), x.size());
    int mismatches = 0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
      const float expected = expected_acos(xs[i]);
      if (bits_of(out[i]) == bits_of(expected)) continue;
      if (++mismatches <= 10) {
        ADD_FAILURE() << "safe_acos(" << xs[i] << ") gave " << out[i] << ", the standard function "
                      << expected;
      }
    }
    return mismatches;
  }
};

TEST_P(arc_lanes_test, atan2_of_special_pairs) {
  // Every pair of these, in every lane position: zeros of both signs, infinities, NaN, the
  // smallest subnormal, the least normal, the largest float, and ordinary values of both signs.
  const float values[] = {0.0f,  -0.0f, inf,   -inf, nan,       tiny,    -tiny,  least_normal, huge,
                          -huge, 1.0f,  -1.0f, 0.3f, -2.5e-30f, 7.0e30f, 1e-40f, -1e-40f};
  std::vector<float> ys, xs;
  for (float y : values) {
    for (float x : values) {
      ys.push_back(y);
      xs.push_back(x);
    }
  }
  // Shifted by one lane as well, so that each pair meets other neighbours.
  const std::vector<float> ys_shifted(ys.begin() + 1, ys.end()),
      xs_shifted(xs.begin() + 1, xs.end());
  EXPECT_EQ(atan2_mismatches(ys, xs), 0);
  EXPECT_EQ(atan2_mismatches(ys_shifted, xs_shifted), 0);
}

TEST_P(arc_lanes_test, atan2_of_random_pairs) {
  std::mt19937 random(20261221);
  std::vector<float> ys, xs;
  // Bit patterns over all floats (NaNs and infinities included), then ordinary magnitudes such as
  // the view's directions have, then tiny quotients whose result falls below the float normals.
  for (int i = 0; i < 1 << 20; ++i) {
    ys.push_back(float_of(static_cast<std::uint32_t>(random())));
    xs.push_back(float_of(static_cast<std::uint32_t>(random())));
  }
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  for (int i = 0; i < 1 << 20; ++i) {
    ys.push_back(unit(random));
    xs.push_back(unit(random));
  }
  std::uniform_real_distribution<float> exponent(-149.0f, -100.0f);
  for (int i = 0; i < 1 << 16; ++i) {
    ys.push_back(std::ldexp(unit(random), static_cast<int>(exponent(random))));
    xs.push_back(unit(random) * 1e10f);
  }
  EXPECT_EQ(atan2_mismatches(ys, xs), 0);
}

TEST_P(arc_lanes_test, atan2_where_the_result_lies_near_a_float_midpoint) {
  // Pairs whose exact-enough result lies within 2^10 double ulps of a midpoint between two
  // floats: there the vector routine's error could round to the other float.
  static const std::vector<float>* const pairs = [] {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    auto* found = new std::vector<float>;
    while (found->size() < 2 * 64) {
      const float y = unit(random), x = unit(random);
      if (midpoint_distance(std::atan2(static_cast<double>(y), static_cast<double>(x))) <= 1024) {
        found->push_back(y);
        found->push_back(x);
      }
    }
    return found;
  }();
  std::vector<float> ys, xs;
  for (std::size_t i = 0; i < pairs->size(); i += 2) {
    ys.push_back((*pairs)[i]);
    xs.push_back((*pairs)[i + 1]);
  }
  EXPECT_EQ(atan2_mismatches(ys, xs), 0);
}

TEST_P(arc_lanes_test, acos_of_a_large_sample) {
  std::mt19937 random(1);
  std::vector<float> xs;
  // Uniform over [-1, 1], where most results are far from 0 and pi / 2.
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  for (int i = 0; i < 1 << 22; ++i) xs.push_back(unit(random));
  // Uniform over the bit patterns of [-1, 1], which favours tiny arguments.
  for (int i = 0; i < 1 << 20; ++i) {
    const std::uint32_t magnitude = static_cast<std::uint32_t>(random()) % 0x3F800001u;
    xs.push_back(float_of(magnitude | (static_cast<std::uint32_t>(random()) & 0x80000000u)));
  }
  // The floats next to 1 and -1, where the angle changes fastest.
  for (std::uint32_t k = 0; k < 4096; ++k) {
    xs.push_back(float_of(0x3F800000u - k));
    xs.push_back(float_of(0xBF800000u - k));
  }
  EXPECT_EQ(acos_mismatches(xs), 0);
}

TEST_P(arc_lanes_test, acos_guards_outside_the_range) {
  // Just outside [-1, 1], far outside, infinities and NaN, mixed with ordinary lanes so that a
  // guard must not spill into its neighbours.
  const std::vector<float> xs = {std::nextafter(1.0f, 2.0f),
                                 0.5f,
                                 std::nextafter(-1.0f, -2.0f),
                                 -0.25f,
                                 2.0f,
                                 -3.0f,
                                 huge,
                                 -huge,
                                 inf,
                                 -inf,
                                 nan,
                                 1.0f,
                                 -1.0f,
                                 0.0f,
                                 -0.0f,
                                 tiny};
  EXPECT_EQ(acos_mismatches(xs), 0);
  float out[8];
  const float above_and_below[8] = {1.5f, -1.5f, 1.0f, -1.0f, -1.0f, 1.0f, -1.5f, 1.5f};
  safe_acos_block(above_and_below, out, 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(out[i], above_and_below[i] > 0.0f ? 0.0f : 3.1415927f) << "lane " << i;
  }
}

struct guard_case {
  const char* what;
  double result;
  bool recomputed;
};

TEST_P(arc_lanes_test, guard_recomputes_results_near_a_float_midpoint_tiny_or_nan) {
  if (GetParam() == lane_path::portable)
    GTEST_SKIP() << "on the portable path every lane calls the standard function";
  // SLEEF's result and the standard one may differ by a few double ulps, so a result this near
  // a midpoint may round either way and must be recomputed; one half a float ulp (2^28 double
  // ulps) or 2^20 ulps from the nearest midpoint need not be.
  const guard_case cases[] = {
      {"3 ulps above a midpoint", off_midpoint(0.7853982f, 3), true},
      {"a float", static_cast<double>(0.7853982f), false},
      {"500 ulps below a midpoint", off_midpoint(1.5707964f, -500), true},
      {"2^20 ulps above a midpoint", off_midpoint(2.3561945f, 1 << 20), false},
      {"1023 ulps above a midpoint", off_midpoint(0.1f, 1023), true},
      {"2^20 ulps below a midpoint", off_midpoint(3.1415925f, -(1 << 20)), false},
      {"1023 ulps below a midpoint", off_midpoint(3.1415925f, -1023), true},
      {"a negative float", static_cast<double>(-2.0943952f), false},
      {"3 ulps from a negative midpoint", off_midpoint(-0.3f, -3), true},
      {"500 ulps from a negative midpoint", off_midpoint(-1.2f, 500), true},
      {"3 ulps below a midpoint", off_midpoint(0x1p-100f, -3), true},
      {"a float near 2^-100", static_cast<double>(0x1.800002p-100f), false},
      // The midpoint between the two least subnormals, whose dropped 29 bits are all zero.
      {"a subnormal midpoint", 0x1.8p-149, true},
      {"zero", 0.0, true},
      {"NaN", std::numeric_limits<double>::quiet_NaN(), true},
      {"a float", static_cast<double>(0.3f), false},
  };
  static_assert(std::size(cases) % 8 == 0);
  for (std::size_t group = 0; group < std::size(cases); group += 8) {
    double d[8];
    for (int lane = 0; lane < 8; ++lane) d[lane] = cases[group + lane].result;
    const unsigned mask = recomputed_result_lanes(d);
    for (int lane = 0; lane < 8; ++lane) {
      const guard_case& c = cases[group + lane];
      EXPECT_EQ(((mask >> lane) & 1u) != 0, c.recomputed)
          << c.what << " (" << std::hexfloat << c.result << ") in lane " << lane;
    }
  }
}

std::string path_name(const testing::TestParamInfo<lane_path>& path) {
  switch (path.param) {
    case lane_path::avx512:
      return "avx512";
    case lane_path::avx2:
      return "avx2";
    case lane_path::portable:
      break;
  }
  return "scalar";
}

INSTANTIATE_TEST_SUITE_P(paths, arc_lanes_test,
                         testing::Values(lane_path::avx512, lane_path::avx2, lane_path::portable),
                         path_name);

}  // namespace
