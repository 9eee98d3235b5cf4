// The fast tone pass against the straight one, bit for bit, on awkward floats and on the values
// that the readers give (decoded Radiance values, halves, sRGB samples), with one thread and with
// several.
#include "image/tone_pass.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <vector>

#include "image/bmp_float.h"
#include "image/worker_pool.h"
#include "image/zero_filled_store.h"

namespace {

// The pass per channel, transcribed on its own: the product in single precision, then the
// double-precision power rounded back.
float toned(float c, float gamma, float exposure) {
  const float product = c * exposure;
  // -Inf has no real power that is not an integer, like every other negative value.
  if (std::isinf(product) && product < 0 && std::floor(gamma) != gamma) return std::nanf("");
  return static_cast<float>(std::pow(static_cast<double>(product), static_cast<double>(gamma)));
}

std::uint32_t bits(float v) {
  return std::bit_cast<std::uint32_t>(v);
}
float from_bits(std::uint32_t b) {
  return std::bit_cast<float>(b);
}

const float display_gamma = from_bits(0x3EE8BA2Fu);  // 1 / 2.2

// Pixels from a list of channel values, three to a pixel, repeated until count pixels are full.
std::vector<color> tile(const std::vector<float>& values, std::size_t count) {
  std::vector<color> pixels(count);
  for (std::size_t i = 0; i < count; ++i) {
    pixels[i] = color{values[(3 * i) % values.size()], values[(3 * i + 1) % values.size()],
                      values[(3 * i + 2) % values.size()]};
  }
  return pixels;
}

// Floats that are awkward for a power: zeros, subnormals, the largest (which overflow when
// doubled), infinities, NaNs of both signs and kinds, values not exact in binary, and random
// patterns, some with their low 16 bits cleared so that they take the memo.
std::vector<float> awkward_values() {
  std::vector<float> values = {0.0f,
                               -0.0f,
                               from_bits(0x00000001u),
                               from_bits(0x007FFFFFu),
                               from_bits(0x80000001u),
                               std::numeric_limits<float>::min(),
                               std::numeric_limits<float>::max(),
                               -std::numeric_limits<float>::max(),
                               from_bits(0x7F000000u),  // 2^127
                               std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(),
                               from_bits(0x7FC00000u),
                               from_bits(0xFFC00000u),
                               from_bits(0x7F800001u),  // signalling
                               from_bits(0xFF812345u),  // signalling, negative
                               from_bits(0x7FC12345u),
                               from_bits(0xFFF00000u),
                               0.1f,
                               1.0f / 3.0f,
                               2.2f,
                               -0.7f,
                               1.0f,
                               -1.0f,
                               65504.5f};
  std::mt19937 random(20240611u);
  for (int i = 0; i < 3000; ++i) {
    const std::uint32_t b = random();
    values.push_back(from_bits(b));
    values.push_back(from_bits(b & 0xFFFF0000u));
  }
  return values;
}

// Decoded Radiance values m * 2^(e - 136): every mantissa, exponents from far below 1 to far
// above.
std::vector<float> rgbe_values() {
  std::vector<float> values;
  for (int e = 60; e <= 200; e += 7) {
    for (int m = 0; m < 256; ++m) values.push_back(std::ldexp(static_cast<float>(m), e - 136));
  }
  return values;
}

// Every finite half (10-bit mantissa, exponents -24 to 15) of both signs, as OpenEXR's halves
// come into the store.
std::vector<float> half_values() {
  std::vector<float> values;
  for (int sign : {1, -1}) {
    for (int m = 0; m < 1024; ++m) values.push_back(sign * std::ldexp(static_cast<float>(m), -24));
    for (int e = -14; e <= 15; ++e) {
      for (int m = 0; m < 1024; ++m) {
        values.push_back(sign * std::ldexp(static_cast<float>(1024 + m), e - 10));
      }
    }
  }
  return values;
}

// The sRGB decoding of each 8-bit sample, in double and rounded, as PNG and JPEG samples come
// into the store: patterns with all 23 bits of mantissa.
std::vector<float> srgb_8_values() {
  std::vector<float> values;
  for (int v = 0; v < 256; ++v) {
    const double c = v / 255.0;
    values.push_back(
        static_cast<float>(c < 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4)));
  }
  return values;
}

struct pass_case {
  const char* values_name;
  std::vector<float> (*values)();
  float gamma, exposure;
};

void PrintTo(const pass_case& c, std::ostream* out) {
  *out << c.values_name << ", gamma " << c.gamma << " (0x" << std::hex << bits(c.gamma) << std::dec
       << "), exposure " << c.exposure;
}

std::vector<pass_case> all_cases() {
  std::vector<pass_case> cases;
  for (float gamma : {display_gamma, 1.0f, 2.2f, 0.5f}) {
    for (float exposure : {0.5f, 2.0f, 1.0f, 0.3f, 1.7f, 0.0f}) {
      cases.push_back({"awkward floats", awkward_values, gamma, exposure});
      cases.push_back({"decoded Radiance values", rgbe_values, gamma, exposure});
      cases.push_back({"half values", half_values, gamma, exposure});
      cases.push_back({"sRGB samples", srgb_8_values, gamma, exposure});
    }
  }
  return cases;
}

// Channels compared by bit pattern, so that NaNs must match too; stops at the first difference.
void expect_same_bits(const std::vector<color>& got, const std::vector<color>& want,
                      const std::vector<color>& before, const char* what) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    const float g[3] = {got[i].red, got[i].green, got[i].blue};
    const float w[3] = {want[i].red, want[i].green, want[i].blue};
    const float b[3] = {before[i].red, before[i].green, before[i].blue};
    for (int k = 0; k < 3; ++k) {
      ASSERT_EQ(bits(g[k]), bits(w[k]))
          << what << ": pixel " << i << " channel " << k << " from 0x" << std::hex << bits(b[k]);
    }
  }
}

class tone_pass_bits : public ::testing::TestWithParam<pass_case> {
 protected:
  void TearDown() override { set_worker_count(0); }
};

TEST_P(tone_pass_bits, fast_pass_matches_the_straight_pass_and_the_transcription) {
  const pass_case c = GetParam();
  const std::vector<float> values = c.values();
  // Odd counts: a short run, and one long enough to be split among several threads.
  for (std::size_t count : {std::size_t{5}, std::size_t{200003}}) {
    const std::vector<color> before = tile(values, count);
    std::vector<color> want = before;
    for (color& p : want) {
      p = color{toned(p.red, c.gamma, c.exposure), toned(p.green, c.gamma, c.exposure),
                toned(p.blue, c.gamma, c.exposure)};
    }

    std::vector<color> reference = before;
    tone_pass_reference(reference.data(), count, c.gamma, c.exposure);
    expect_same_bits(reference, want, before, "straight pass");

    for (std::size_t threads : {1, 4}) {
      set_worker_count(threads);
      std::vector<color> fast = before;
      tone_pass(fast.data(), count, c.gamma, c.exposure);
      SCOPED_TRACE(testing::Message() << count << " pixels, " << threads << " threads");
      expect_same_bits(fast, want, before, "fast pass");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(tone_pass, tone_pass_bits, ::testing::ValuesIn(all_cases()));

TEST(tone_pass, empty_run_touches_nothing) {
  color guard{1.5f, 2.5f, 3.5f};
  tone_pass(&guard, 0, display_gamma, 0.5f);
  tone_pass(&guard, 0, 1.0f, 2.0f);
  EXPECT_EQ(guard.red, 1.5f);
  EXPECT_EQ(guard.green, 2.5f);
  EXPECT_EQ(guard.blue, 3.5f);
}

// What the gamma-1 path rests on: pow(p, 1) gives p back for every float that is not a NaN.
// proof_pow_one checks all 2^32 patterns; here every 65521st and the edges of each
// class of float.
TEST(tone_pass, pow_of_one_returns_every_sampled_non_nan_float) {
  std::vector<std::uint32_t> patterns = {0x00000000u, 0x80000000u, 0x00000001u, 0x007FFFFFu,
                                         0x00800000u, 0x7F7FFFFFu, 0x7F800000u, 0xFF800000u,
                                         0x3F800000u, 0xBF800000u, 0x3F7FFFFFu, 0x3F800001u};
  for (std::uint64_t b = 0; b <= 0xFFFFFFFFu; b += 65521) {
    patterns.push_back(static_cast<std::uint32_t>(b));
  }
  for (std::uint32_t b : patterns) {
    const float v = from_bits(b);
    if (std::isnan(v)) continue;
    ASSERT_EQ(bits(static_cast<float>(std::pow(static_cast<double>(v), 1.0))), b)
        << "pattern 0x" << std::hex << b;
  }
}

// The picture as the viewer drives it: the display tone, then brightness steps up and down.
TEST(set_tone, display_tone_and_brightness_steps_match_the_straight_pass) {
  const std::vector<float> values = rgbe_values();
  constexpr std::int32_t width = 517, height = 389;  // odd, and enough pixels for 4 threads
  const auto count = static_cast<std::size_t>(width) * height;
  std::vector<color> reference = tile(values, count);

  bmp_float picture;
  picture.width = width;
  picture.height = height;
  picture.pixels = static_cast<color*>(allocate_pixel_store(count * sizeof(color)));
  ASSERT_NE(picture.pixels, nullptr);
  std::copy(reference.begin(), reference.end(), picture.pixels);

  struct step {
    float gamma, exposure;
  };
  const step steps[] = {{display_gamma, 0.5f}, {1.0f, 2.0f},          {1.0f, 2.0f},
                        {1.0f, 0.5f},          {1.0f, 0.5f},          {1.0f, 0.5f},
                        {1.0f, 2.0f},          {display_gamma, 0.5f}, {1.0f, 0.5f}};
  for (std::size_t threads : {1, 2, 4}) {
    set_worker_count(threads);
    for (const step& s : steps) {
      const std::vector<color> before = reference;
      tone_pass_reference(reference.data(), count, s.gamma, s.exposure);
      picture.set_tone(s.gamma, s.exposure);
      const std::vector<color> got(picture.pixels, picture.pixels + count);
      SCOPED_TRACE(testing::Message()
                   << threads << " threads, step gamma " << s.gamma << " exposure " << s.exposure);
      expect_same_bits(got, reference, before, "set_tone");
    }
  }
  set_worker_count(0);
}

}  // namespace
