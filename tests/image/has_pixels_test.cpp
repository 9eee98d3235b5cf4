// has_pixels: a store and both sides at least 1, for either kind of image.
#include <gtest/gtest.h>

#include <ostream>

#include "image/bitmap.h"
#include "image/bmp_8.h"
#include "image/bmp_float.h"
#include "image/zero_filled_store.h"

namespace {

// Each row sets a size and optionally a store on one image of both classes, then expects the same
// has_pixels answer from the two.
struct size_case {
  std::int32_t width;
  std::int32_t height;
  bool with_store;
  bool want;
};

void PrintTo(const size_case& c, std::ostream* os) {
  *os << c.width << " x " << c.height << (c.with_store ? " with a store" : " without a store");
}

const size_case size_cases[] = {
    {1, 1, true, true},   {3, 2, true, true},   {1, 1, false, false},
    {0, 1, true, false},  {1, 0, true, false},  {-1, 4, true, false},
    {4, -1, true, false}, {0, 0, false, false}, {INT32_MIN, 1, true, false},
};

class has_pixels_test : public testing::TestWithParam<size_case> {};

TEST_P(has_pixels_test, needs_a_store_and_both_sides) {
  const size_case& c = GetParam();
  bmp_float picture;
  bmp_8 image;
  // The sides are set through the shared base; the stores follow separately because their element
  // types differ.
  for (bitmap* b : {static_cast<bitmap*>(&picture), static_cast<bitmap*>(&image)}) {
    b->width = c.width;
    b->height = c.height;
  }
  if (c.with_store) {
    // One pixel is allocated whatever the size, even for 3 x 2, so nothing here may touch a second
    // pixel.
    picture.pixels = static_cast<color*>(allocate_pixel_store(sizeof(color)));
    image.pixels = static_cast<std::uint8_t*>(allocate_pixel_store(4));
    // A failed allocation would otherwise pass for a row without a store.
    ASSERT_NE(picture.pixels, nullptr);
    ASSERT_NE(image.pixels, nullptr);
  }
  EXPECT_EQ(has_pixels(picture), c.want);
  EXPECT_EQ(has_pixels(image), c.want);
}

INSTANTIATE_TEST_SUITE_P(cases, has_pixels_test, testing::ValuesIn(size_cases));

}  // namespace
