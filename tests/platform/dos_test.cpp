// dos.library's AddPart: joining a drawer and a file name by Unix rules, within a size.
#include "platform/dos.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>

namespace {

struct add_part_case {
  const char* name;
  const char* dir;
  const char* file;
  std::uint32_t size;
  bool fits;
  const char* expected;  // dir_name afterwards
};

void PrintTo(const add_part_case& c, std::ostream* out) {
  *out << c.name;
}

class add_part : public ::testing::TestWithParam<add_part_case> {};

TEST_P(add_part, joins_or_leaves_the_drawer_unchanged) {
  const add_part_case& c = GetParam();
  // Bytes past size are poisoned so that a write beyond it shows.
  char buffer[64];
  std::memset(buffer, '#', sizeof buffer);
  std::strcpy(buffer, c.dir);
  EXPECT_EQ(AddPart(buffer, c.file, c.size), c.fits);
  EXPECT_STREQ(buffer, c.expected);
  for (std::size_t i = std::max<std::size_t>(c.size, std::strlen(c.dir) + 1); i < sizeof buffer;
       ++i) {
    ASSERT_EQ(buffer[i], '#') << "byte " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    table, add_part,
    ::testing::Values(
        add_part_case{"slash_between", "/tmp/pics", "a.png", 64, true, "/tmp/pics/a.png"},
        add_part_case{"drawer_ends_in_slash", "/tmp/", "a.png", 64, true, "/tmp/a.png"},
        add_part_case{"empty_drawer", "", "a.png", 64, true, "a.png"},
        add_part_case{"absolute_file_replaces", "/tmp/pics", "/home/b.png", 64, true,
                      "/home/b.png"},
        // "/tmp/a.png" is 10 characters: 11 bytes with the NUL.
        add_part_case{"exactly_fits", "/tmp", "a.png", 11, true, "/tmp/a.png"},
        add_part_case{"one_byte_short", "/tmp", "a.png", 10, false, "/tmp"},
        add_part_case{"absolute_too_long", "/tmp", "/home/b.png", 11, false, "/tmp"}),
    [](const ::testing::TestParamInfo<add_part_case>& row) { return std::string(row.param.name); });

}  // namespace
