// The start mode: the file's own word first, then the panorama's 2:1 shape.
#include "view/start_mode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

struct start_case {
  const char* name;
  bool says_latlong;
  std::int32_t width;
  std::int32_t height;
  std::int32_t mode;
};

constexpr std::int32_t most = std::numeric_limits<std::int32_t>::max();

TEST(start_mode, follows_the_files_word_then_the_shape) {
  const start_case cases[] = {
      {"a tagged panorama of any shape", true, 300, 200, 2},
      {"a tagged square", true, 64, 64, 2},
      {"untagged 2:1", false, 8192, 4096, 2},
      {"untagged 2:1 of one row", false, 2, 1, 2},
      {"one column short of 2:1", false, 8191, 4096, 1},
      {"one column past 2:1", false, 8193, 4096, 1},
      {"1:2, upright", false, 4096, 8192, 1},
      {"a square probe", false, 1024, 1024, 1},
      // Twice this height is past the range of a 32-bit width: not 2:1.
      {"a height whose double overflows", false, -2, most, 1},
      {"the largest 2:1", false, most - 1, most / 2, 2},
  };
  for (const start_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(start_mode(c.says_latlong, c.width, c.height), c.mode);
  }
}

}  // namespace
