// The readers' size limit on claimed sizes: a count of pixels, whatever their store takes, with
// the store's byte count still checked against std::size_t.
#include "picture/reader_size_limit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

namespace {

struct size_case {
  const char* name;
  std::int32_t width;
  std::int32_t height;
  std::size_t bytes_per_pixel;
  bool fits;
};

void PrintTo(const size_case& c, std::ostream* os) {
  *os << c.name;
}

class reader_size_limit_test : public testing::TestWithParam<size_case> {};

TEST_P(reader_size_limit_test, counts_pixels) {
  const size_case& c = GetParam();
  EXPECT_EQ(picture_size_fits(c.width, c.height, c.bytes_per_pixel), c.fits);
}

INSTANTIATE_TEST_SUITE_P(cases, reader_size_limit_test,
                         testing::ValuesIn(std::vector<size_case>{
                             {"one row of 2^31 - 1 pixels", INT32_MAX, 1, 12, true},
                             {"one column of 2^31 - 1 pixels", 1, INT32_MAX, 12, true},
                             // 46340 x 46341 = 2147441940; 46341^2 = 2147488281.
                             {"largest near-square within the limit", 46340, 46341, 12, true},
                             {"smallest square past the limit", 46341, 46341, 12, false},
                             {"2^31 pixels", 65536, 32768, 12, false},
                             {"24576 x 12288 panorama, 3.6 GB of floats", 24576, 12288, 12, true},
                             {"30720 x 12800 panorama, 4.7 GB of floats", 30720, 12800, 12, true},
                             {"both sides at their largest", INT32_MAX, INT32_MAX, 1, false},
                             {"zero width", 0, 5, 12, false},
                             {"negative height", 5, -1, 12, false},
                             // Within the pixel limit, but the byte count passes any std::size_t.
                             {"byte count past size_t", INT32_MAX, 1, SIZE_MAX / 1000, false},
                             {"no bytes per pixel", 2, 2, 0, false},
                         }));

}  // namespace
