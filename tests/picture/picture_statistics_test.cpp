// The statistics against a straight computation in double kept here, on small pictures with NaN,
// infinities, negatives and ties for the brightest pixel, on pictures of several runs, with any
// number of workers, through the loader, and gathered in the display tone's pass.
#include "picture/picture_statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <iterator>
#include <cmath>
#include <cstdint>
#include <cctype>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "image/bmp_float.h"
#include "image/tone_pass.h"
#include "image/worker_pool.h"
#include "image/zero_filled_store.h"
#include "picture/picture_loader.h"
#include "picture/read_outcome.h"
#include "tests/picture/picture_bytes.h"

namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// Every value visited once, in row order, on the calling thread: min and max compared in double,
// the finite values summed in double one after the other, the brightest pixel the first met.
picture_statistics straight(const std::vector<color>& pixels, std::int32_t width) {
  picture_statistics s;
  for (int k = 0; k < 3; ++k) {
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();
    double sum = 0.0;
    std::int64_t values = 0, finite = 0;
    channel_statistics& c = s.channels[static_cast<std::size_t>(k)];
    for (const color& p : pixels) {
      const double v = k == 0 ? p.red : k == 1 ? p.green : p.blue;
      if (std::isnan(v)) {
        ++c.nan_count;
        continue;
      }
      ++values;
      min = std::fmin(min, v);
      max = std::fmax(max, v);
      if (std::isinf(v)) {
        ++c.infinite_count;
      } else {
        sum += v;
        ++finite;
      }
      if (v < 0.0) ++c.negative_count;
    }
    c.min = values > 0 ? static_cast<float>(min) : nan;
    c.max = values > 0 ? static_cast<float>(max) : nan;
    c.mean = finite > 0 ? sum / static_cast<double>(finite) : std::nan("");
  }
  s.luminance_max = std::nan("");
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const color& p = pixels[i];
    const double y = 0.2126 * double{p.red} + 0.7152 * double{p.green} + 0.0722 * double{p.blue};
    if (std::isnan(y)) continue;
    if (s.luminance_max_x < 0 || y > s.luminance_max) {
      s.luminance_max = y;
      s.luminance_max_x = static_cast<std::int32_t>(i % static_cast<std::size_t>(width));
      s.luminance_max_y = static_cast<std::int32_t>(i / static_cast<std::size_t>(width));
    }
  }
  return s;
}

bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) ||
         (std::isnan(a) && std::isnan(b));
}

bool same_bits(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b) ||
         (std::isnan(a) && std::isnan(b));
}

// mean_tolerance 0 asks for the same bits; otherwise the means may differ relatively by that
// much (sums added in another order).
void expect_statistics(const picture_statistics& got, const picture_statistics& want,
                       double mean_tolerance = 0.0) {
  for (std::size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(testing::Message() << "channel " << k);
    const channel_statistics& g = got.channels[k];
    const channel_statistics& w = want.channels[k];
    EXPECT_TRUE(same_bits(g.min, w.min)) << g.min << " " << w.min;
    EXPECT_TRUE(same_bits(g.max, w.max)) << g.max << " " << w.max;
    if (mean_tolerance == 0.0 || !std::isfinite(w.mean)) {
      EXPECT_TRUE(same_bits(g.mean, w.mean)) << g.mean << " " << w.mean;
    } else {
      EXPECT_NEAR(g.mean, w.mean, std::fabs(w.mean) * mean_tolerance);
    }
    EXPECT_EQ(g.nan_count, w.nan_count);
    EXPECT_EQ(g.infinite_count, w.infinite_count);
    EXPECT_EQ(g.negative_count, w.negative_count);
  }
  EXPECT_TRUE(same_bits(got.luminance_max, want.luminance_max))
      << got.luminance_max << " " << want.luminance_max;
  EXPECT_EQ(got.luminance_max_x, want.luminance_max_x);
  EXPECT_EQ(got.luminance_max_y, want.luminance_max_y);
}

bool bit_identical(const picture_statistics& a, const picture_statistics& b) {
  for (std::size_t k = 0; k < 3; ++k) {
    const channel_statistics& x = a.channels[k];
    const channel_statistics& y = b.channels[k];
    if (!same_bits(x.min, y.min) || !same_bits(x.max, y.max) || !same_bits(x.mean, y.mean) ||
        x.nan_count != y.nan_count || x.infinite_count != y.infinite_count ||
        x.negative_count != y.negative_count)
      return false;
  }
  return same_bits(a.luminance_max, b.luminance_max) && a.luminance_max_x == b.luminance_max_x &&
         a.luminance_max_y == b.luminance_max_y;
}

struct small_case {
  const char* name;
  std::int32_t width;
  std::int32_t height;
  std::vector<color> pixels;
  // The brightest pixel, worked out by hand.
  std::int32_t brightest_x;
  std::int32_t brightest_y;
};

void PrintTo(const small_case& c, std::ostream* os) {
  *os << c.name;
}

// Grey pixels of 0.7 (not exact in binary), the one at (x, y) the next float up.
std::vector<color> one_step_brighter(std::int32_t width, std::int32_t height, std::int32_t x,
                                     std::int32_t y) {
  std::vector<color> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                            color{0.7f, 0.7f, 0.7f});
  const float brighter = std::nextafter(0.7f, 1.0f);
  pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
         static_cast<std::size_t>(x)] = color{brighter, brighter, brighter};
  return pixels;
}

std::vector<small_case> small_cases() {
  return {
      {"one pixel", 1, 1, {{0.1f, 0.2f, 0.3f}}, 0, 0},
      // NaN and infinite values in every channel, -0.0 (not negative), values not exact in binary.
      {"NaN, infinities and negatives",
       3,
       2,
       {{0.1f, -0.0f, nan},
        {inf, 0.3f, -2.5f},
        {nan, nan, nan},
        {-inf, 7.7f, 1e-3f},
        {-1e-30f, -inf, inf},
        {2.2f, 1.1f, 0.7f}},
       // (0, 0) is 0.0213 + 0.0 and NaN blue: NaN, left out; (1, 0) is +Inf.
       1,
       0},
      // (2, 0) and (1, 1) have the same luminance; the first in row order wins, though it is in
      // the later column.
      {"tie for the brightest", 3, 2,
       {{0.1f, 0.1f, 0.1f},
        {0.2f, 0.2f, 0.2f},
        {0.9f, 0.4f, 0.3f},
        {0.3f, 0.3f, 0.3f},
        {0.9f, 0.4f, 0.3f},
        {0.5f, 0.1f, 0.1f}},
       2, 0},
      {"all NaN", 2, 2, std::vector<color>(4, color{nan, nan, nan}), -1, -1},
      // Grey pixels, one of them a step brighter than the rest, after every lane has seen one.
      {"one step brighter, late", 20, 10, one_step_brighter(20, 10, 10, 7), 10, 7},
      // No finite value at all: min and max are the infinities, the mean has nothing to divide.
      {"only infinities", 2, 1, {{inf, -inf, inf}, {-inf, -inf, inf}}, -1, -1},
  };
}

class small_pictures : public testing::TestWithParam<small_case> {};

TEST_P(small_pictures, match_the_straight_computation_bit_for_bit) {
  const small_case& c = GetParam();
  const picture_statistics want = straight(c.pixels, c.width);
  EXPECT_EQ(want.luminance_max_x, c.brightest_x);
  EXPECT_EQ(want.luminance_max_y, c.brightest_y);
  expect_statistics(gather_statistics(c.pixels.data(), c.width, c.height), want);
}

INSTANTIATE_TEST_SUITE_P(cases, small_pictures, testing::ValuesIn(small_cases()),
                         [](const testing::TestParamInfo<small_case>& param) {
                           std::string name = param.param.name;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

TEST(picture_statistics, hand_worked_values_of_a_picture_with_nan_and_negatives) {
  // Checks the straight computation too: these are worked out by hand.
  const std::vector<color> pixels{{1.0f, nan, -2.0f}, {3.0f, 4.0f, inf}};
  const picture_statistics s = gather_statistics(pixels.data(), 2, 1);
  EXPECT_EQ(s.channels[0].min, 1.0f);
  EXPECT_EQ(s.channels[0].max, 3.0f);
  EXPECT_EQ(s.channels[0].mean, 2.0);
  EXPECT_EQ(s.channels[1].min, 4.0f);
  EXPECT_EQ(s.channels[1].mean, 4.0);
  EXPECT_EQ(s.channels[1].nan_count, 1);
  EXPECT_EQ(s.channels[2].min, -2.0f);
  EXPECT_EQ(s.channels[2].max, inf);
  EXPECT_EQ(s.channels[2].mean, -2.0);
  EXPECT_EQ(s.channels[2].infinite_count, 1);
  EXPECT_EQ(s.channels[2].negative_count, 1);
  EXPECT_EQ(s.luminance_max, inf);
  EXPECT_EQ(s.luminance_max_x, 1);
  EXPECT_EQ(s.luminance_max_y, 0);
}

// Values of many magnitudes, most not exact in binary, and now and then a NaN, an infinity or a
// negative value.
std::vector<color> random_picture(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> mantissa(0.0f, 1.0f);
  std::uniform_int_distribution<int> octave(-20, 12);
  std::uniform_int_distribution<int> special(0, 999);
  const auto value = [&]() -> float {
    switch (special(random)) {
      case 0:
        return nan;
      case 1:
        return inf;
      case 2:
        return -inf;
      case 3:
      case 4:
        return -std::ldexp(mantissa(random), octave(random));
      default:
        return std::ldexp(mantissa(random), octave(random));
    }
  };
  std::vector<color> pixels(count);
  for (color& p : pixels) p = color{value(), value(), value()};
  return pixels;
}

TEST(picture_statistics, a_picture_of_several_runs_matches_the_straight_computation) {
  // 210,000 pixels: three whole runs and part of a fourth; no infinity, so that the luminance
  // maximum is finite, and the same maximum in the second and the last run.
  const std::int32_t width = 700, height = 300;
  std::vector<color> pixels = random_picture(static_cast<std::size_t>(width) * height, 7);
  for (color& p : pixels) {
    for (float* v : {&p.red, &p.green, &p.blue})
      if (std::isinf(*v)) *v = 0.5f;
  }
  const color brightest{5e4f, 6e4f, 7e4f};
  pixels[70000] = brightest;
  pixels[static_cast<std::size_t>(width) * height - 1] = brightest;
  const picture_statistics want = straight(pixels, width);
  ASSERT_EQ(want.luminance_max_x, 70000 % width);
  ASSERT_EQ(want.luminance_max_y, 70000 / width);
  expect_statistics(gather_statistics(pixels.data(), width, height), want, 1e-12);
  expect_statistics(gather_statistics_in_order(pixels.data(), width, height), want, 1e-12);
}

class worker_counts : public testing::Test {
 protected:
  void TearDown() override { set_worker_count(0); }
};

TEST_F(worker_counts, give_bit_identical_statistics) {
  // 2,000,000 pixels, 31 runs: more than the most workers asked for, and not a multiple of any.
  const std::int32_t width = 2000, height = 1000;
  const std::vector<color> pixels = random_picture(static_cast<std::size_t>(width) * height, 11);
  const picture_statistics in_order = gather_statistics_in_order(pixels.data(), width, height);
  expect_statistics(in_order, straight(pixels, width), 1e-12);
  for (const std::size_t workers : {1, 2, 3, 7, 15}) {
    set_worker_count(workers);
    EXPECT_TRUE(bit_identical(gather_statistics(pixels.data(), width, height), in_order))
        << workers << " workers";
  }
}

TEST(picture_statistics, come_with_a_loaded_picture_as_the_file_gives_its_values) {
  // A PFM file keeps NaN, infinite and negative values; 2 x 1, little-endian, bottom row first.
  const std::vector<float> values{0.1f, nan, -3.0f, 2.0f, inf, 0.7f};
  bytes file = text("PF\n2 1\n-1\n");
  for (const float v : values) {
    const auto bits = std::bit_cast<std::uint32_t>(v);
    for (int b = 0; b < 4; ++b) file.push_back(static_cast<std::uint8_t>(bits >> (8 * b)));
  }
  const temp_file on_disk(file);
  bmp_float picture;
  const read_outcome outcome = load_picture(picture, on_disk.path());
  ASSERT_FALSE(outcome.refused());
  const std::vector<color> want{{0.1f, nan, -3.0f}, {2.0f, inf, 0.7f}};
  expect_statistics(outcome.statistics, straight(want, 2));
}

TEST(picture_statistics, the_narrower_vector_path_gives_the_same_bits) {
  // Where the processor has AVX2, the SSE2 path is otherwise not taken.
  struct restore {
    ~restore() { allow_wide_statistics(true); }
  } restored;
  allow_wide_statistics(false);
  std::vector<small_case> cases = small_cases();
  cases.push_back({"several runs", 400, 500, random_picture(200000, 13), 0, 0});
  for (const small_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(bit_identical(gather_statistics(c.pixels.data(), c.width, c.height),
                              gather_statistics_in_order(c.pixels.data(), c.width, c.height)));
  }
}

// The display tones the viewer gives: gamma 1 / 2.2 with exposure 0.5 (the start) and 1 (a
// display-encoded file), and gamma 1 (the C and V presses).
struct display_tone {
  float gamma;
  float exposure;
};
const display_tone display_tones[] = {
    {std::bit_cast<float>(0x3EE8BA2Fu), 0.5f}, {std::bit_cast<float>(0x3EE8BA2Fu), 1.0f},
    {1.0f, 2.0f}, {1.0f, 0.5f}};

// A picture holding a copy of pixels in a store of its own.
void hold(bmp_float& picture, const std::vector<color>& pixels, std::int32_t width,
          std::int32_t height) {
  picture.pixels = static_cast<color*>(allocate_pixel_store(pixels.size() * sizeof(color)));
  std::copy(pixels.begin(), pixels.end(), picture.pixels);
  picture.width = width;
  picture.height = height;
}

bool same_store(const color* a, const std::vector<color>& b) {
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (std::bit_cast<std::uint32_t>(a[i].red) != std::bit_cast<std::uint32_t>(b[i].red) ||
        std::bit_cast<std::uint32_t>(a[i].green) != std::bit_cast<std::uint32_t>(b[i].green) ||
        std::bit_cast<std::uint32_t>(a[i].blue) != std::bit_cast<std::uint32_t>(b[i].blue))
      return false;
  }
  return true;
}

// The tone with the statistics gathered in its pass against the two apart: the statistics of
// the pixels as given (want, from the reference) and, for each of display_tones, the store of
// the straight tone pass (toned).
struct apart {
  picture_statistics want;
  std::vector<std::vector<color>> toned;
};

apart statistics_and_tones_apart(const std::vector<color>& pixels, std::int32_t width,
                                 std::int32_t height) {
  apart a{gather_statistics_in_order(pixels.data(), width, height), {}};
  for (const display_tone& tone : display_tones) {
    a.toned.push_back(pixels);
    tone_pass_reference(a.toned.back().data(), pixels.size(), tone.gamma, tone.exposure);
  }
  return a;
}

void expect_gathered_in_the_tone(const std::vector<color>& pixels, std::int32_t width,
                                 std::int32_t height, const apart& a, const char* what) {
  for (std::size_t t = 0; t < std::size(display_tones); ++t) {
    const display_tone& tone = display_tones[t];
    SCOPED_TRACE(testing::Message() << what << ", gamma " << tone.gamma << ", exposure "
                                    << tone.exposure << ", " << worker_count() << " workers");
    bmp_float picture;
    hold(picture, pixels, width, height);
    const picture_statistics got =
        set_tone_gathering_statistics(picture, tone.gamma, tone.exposure);
    EXPECT_TRUE(bit_identical(got, a.want));
    EXPECT_TRUE(same_store(picture.pixels, a.toned[t]));
    EXPECT_EQ(picture.gamma, tone.gamma);
    EXPECT_EQ(picture.exposure, tone.exposure);
  }
}

void expect_gathered_in_the_tone(const std::vector<color>& pixels, std::int32_t width,
                                 std::int32_t height, const char* what) {
  expect_gathered_in_the_tone(pixels, width, height,
                              statistics_and_tones_apart(pixels, width, height), what);
}

TEST(statistics_in_the_display_tone, of_small_pictures_are_the_statistics_apart) {
  for (const small_case& c : small_cases()) {
    expect_gathered_in_the_tone(c.pixels, c.width, c.height, c.name);
  }
  // Odd sizes, so that the last pixels fill only some lanes.
  for (const auto& [width, height] : {std::pair{1, 7}, std::pair{5, 3}, std::pair{13, 1}}) {
    const std::vector<color> pixels =
        random_picture(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 3);
    expect_gathered_in_the_tone(pixels, width, height, "odd size");
  }
}

TEST_F(worker_counts, give_the_statistics_apart_when_gathered_in_the_display_tone) {
  // 1,096,700 pixels: 16 whole runs and part of a 17th, more than the most workers asked for.
  // The largest luminance twice in one run, in blocks far apart, then in two later runs, and an
  // ascending stretch that raises a run's maximum in block after block.
  const std::int32_t width = 1100, height = 997;
  std::vector<color> pixels = random_picture(static_cast<std::size_t>(width) * height, 5);
  for (color& p : pixels) {
    for (float* v : {&p.red, &p.green, &p.blue})
      if (std::isinf(*v)) *v = 0.3f;
  }
  for (std::size_t i = 0; i < 20000; ++i) {
    const float v = 1e4f + 0.1f * static_cast<float>(i);
    pixels[400000 + i] = color{v, v, v};
  }
  const color brightest{5e4f, 6e4f, 7e4f};
  for (const std::size_t at : {std::size_t{70000}, std::size_t{131000}, std::size_t{800001},
                               pixels.size() - 1})
    pixels[at] = brightest;
  const picture_statistics s = straight(pixels, width);
  ASSERT_EQ(s.luminance_max_x, 70000 % width);
  ASSERT_EQ(s.luminance_max_y, 70000 / width);
  expect_statistics(gather_statistics_in_order(pixels.data(), width, height), s, 1e-12);
  const apart a = statistics_and_tones_apart(pixels, width, height);
  for (const std::size_t workers : {1, 2, 3, 7, 15}) {
    set_worker_count(workers);
    expect_gathered_in_the_tone(pixels, width, height, a, "several runs");
  }
}

}  // namespace
