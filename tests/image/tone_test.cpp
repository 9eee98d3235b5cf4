// Copying a picture in from another image, and tone changes made in place.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "image/bmp_8.h"
#include "image/bmp_float.h"
#include "tests/image/image_fixtures.h"

namespace {

TEST(assign, copies_every_pixel_of_a_bmp_8_and_leaves_the_tone_alone) {
  bmp_8 source;
  fill(source, 3, 2, [](int x, int y) {
    return rgb_bytes{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 255};
  });
  bmp_float picture;
  // A store of another size first: assign must replace it (the sanitizer build checks the
  // old one is released).
  fill(picture, 1, 1, [](int, int) { return color{9.0f, 9.0f, 9.0f}; });
  picture.gamma = 2.0f;
  picture.exposure = 3.0f;

  picture.assign(source);

  ASSERT_EQ(picture.width, 3);
  ASSERT_EQ(picture.height, 2);
  ASSERT_NE(picture.pixels, nullptr);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      const color& c = picture.pixels[y * 3 + x];
      EXPECT_EQ(c.red, x / 255.0f) << x << "," << y;
      EXPECT_EQ(c.green, y / 255.0f) << x << "," << y;
      EXPECT_EQ(c.blue, 1.0f) << x << "," << y;
    }
  }
  EXPECT_EQ(picture.gamma, 2.0f);
  EXPECT_EQ(picture.exposure, 3.0f);
}

TEST(assign, from_an_empty_image_leaves_the_picture_empty) {
  bmp_8 source;
  bmp_float picture;
  fill(picture, 2, 2, [](int, int) { return color{1.0f, 1.0f, 1.0f}; });
  picture.assign(source);
  EXPECT_EQ(picture.width, 0);
  EXPECT_EQ(picture.height, 0);
  EXPECT_EQ(picture.pixels, nullptr);
}

TEST(set_tone, halving_exposure_compounds_over_calls) {
  bmp_float picture;
  fill(picture, 2, 1, [](int x, int) {
    return x == 0 ? color{1.0f, 2.0f, 6.0f} : color{0.0f, 8.0f, 0.25f};
  });

  picture.set_tone(1.0f, 0.5f);
  EXPECT_EQ(picture.gamma, 1.0f);
  EXPECT_EQ(picture.exposure, 0.5f);
  EXPECT_EQ(picture.pixels[0].red, 0.5f);
  EXPECT_EQ(picture.pixels[0].green, 1.0f);
  EXPECT_EQ(picture.pixels[0].blue, 3.0f);
  EXPECT_EQ(picture.pixels[1].green, 4.0f);

  picture.set_tone(1.0f, 0.5f);
  EXPECT_EQ(picture.pixels[0].red, 0.25f);
  EXPECT_EQ(picture.pixels[0].green, 0.5f);
  EXPECT_EQ(picture.pixels[0].blue, 1.5f);
  EXPECT_EQ(picture.pixels[1].green, 2.0f);
  EXPECT_EQ(picture.pixels[1].blue, 0.0625f);
}

// Each channel as the tone is defined: the single-precision product, raised with the
// double-precision power and rounded to float.
float toned(float channel, float gamma, float exposure) {
  return static_cast<float>(
      std::pow(static_cast<double>(channel * exposure), static_cast<double>(gamma)));
}

// The viewer's order: the display tone first, then brightness steps of gamma 1. A step that
// raised the pixels to the picture's earlier gamma once more would pass a test that starts from
// gamma 1.
TEST(set_tone, brightness_steps_after_the_display_tone_use_gamma_1) {
  // 1/2.2 rounded to float.
  const float display_gamma = std::bit_cast<float>(0x3EE8BA2Fu);
  ASSERT_EQ(display_gamma, static_cast<float>(1.0 / 2.2));

  // More pixels than one worker's share. Red cycles through decimal fractions and green is
  // random; blue has 8-bit mantissas, as decoded Radiance pixels do, including 0.
  constexpr int width = 300, height = 250;
  inexact_values values(31);
  bmp_float picture;
  fill(picture, width, height, [&values](int x, int y) {
    const auto n = static_cast<std::size_t>(y * width + x);
    const float green = values.next_float();
    const float blue = std::ldexp(static_cast<float>(values.next_byte()), (x % 24) - 16);
    return color{decimal_fractions[n % decimal_fraction_count], green, blue};
  });
  std::vector<color> expected(picture.pixels, picture.pixels + width * height);

  const std::pair<float, float> steps[] = {{display_gamma, 0.5f}, {1.0f, 2.0f}, {1.0f, 0.5f}};
  for (const auto& [gamma, exposure] : steps) {
    SCOPED_TRACE(testing::Message() << "set_tone(" << gamma << ", " << exposure << ")");
    picture.set_tone(gamma, exposure);
    EXPECT_EQ(picture.gamma, gamma);
    EXPECT_EQ(picture.exposure, exposure);
    for (std::size_t i = 0; i < expected.size(); ++i) {
      color& e = expected[i];
      e = color{toned(e.red, gamma, exposure), toned(e.green, gamma, exposure),
                toned(e.blue, gamma, exposure)};
      EXPECT_EQ(picture.pixels[i].red, e.red) << "pixel " << i;
      EXPECT_EQ(picture.pixels[i].green, e.green) << "pixel " << i;
      EXPECT_EQ(picture.pixels[i].blue, e.blue) << "pixel " << i;
      // The first pixel that differs is enough.
      if (HasFailure()) return;
    }
  }
}

TEST(apply_tone, multiplies_by_exposure_before_raising_to_gamma) {
  bmp_float picture;
  fill(picture, 1, 1, [](int, int) { return color{2.0f, 0.5f, 0.0f}; });
  picture.gamma = 2.0f;
  picture.exposure = 3.0f;
  picture.apply_tone();
  // (2 * 3)^2, not 2^2 * 3.
  EXPECT_EQ(picture.pixels[0].red, 36.0f);
  EXPECT_EQ(picture.pixels[0].green, 2.25f);
  EXPECT_EQ(picture.pixels[0].blue, 0.0f);
}

TEST(apply_tone, empty_picture_stays_empty) {
  bmp_float picture;
  picture.set_tone(2.0f, 4.0f);
  EXPECT_EQ(picture.pixels, nullptr);
  EXPECT_EQ(picture.gamma, 2.0f);
  EXPECT_EQ(picture.exposure, 4.0f);
}

}  // namespace
