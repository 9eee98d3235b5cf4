// The main routine's keyword scan: where the view's size comes from on the command line.
#include "app/main_routine.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "view/display_buffer.h"

namespace {

struct keyword_case {
  const char* name;
  std::vector<std::string> arguments;  // after the program's name
  std::int32_t width, height;          // -1: not given
};

void PrintTo(const keyword_case& c, std::ostream* out) {
  *out << c.name;
}

class keyword_scan : public ::testing::TestWithParam<keyword_case> {};

TEST_P(keyword_scan, sets_the_sizes_it_finds_and_reads_nothing_past_the_arguments) {
  const keyword_case& c = GetParam();
  // An argument array of exactly argc entries, with no null after them: a read past the end
  // shows under the address sanitizer.
  std::vector<std::string> strings{"glowpeek"};
  strings.insert(strings.end(), c.arguments.begin(), c.arguments.end());
  const auto argv = std::make_unique<char*[]>(strings.size());
  for (std::size_t i = 0; i < strings.size(); ++i) argv[i] = strings[i].data();
  display_width = display_height = -1;
  scan_keywords(static_cast<int>(strings.size()), argv.get());
  EXPECT_EQ(display_width, c.width);
  EXPECT_EQ(display_height, c.height);
  display_width = display_height = -1;
}

INSTANTIATE_TEST_SUITE_P(
    table, keyword_scan,
    ::testing::Values(
        keyword_case{"none", {"p.hdr"}, -1, -1},
        keyword_case{"width_only", {"p.hdr", "width", "320"}, 320, -1},
        keyword_case{"width_then_height", {"p.hdr", "width", "100", "height", "200"}, 100, 200},
        keyword_case{"height_then_width", {"p.hdr", "height", "200", "width", "100"}, 100, 200},
        // Values below 1 are kept here; the main routine replaces them by the picture's size.
        keyword_case{"zero_and_negative", {"p.hdr", "width", "0", "height", "-5"}, 0, -5},
        keyword_case{"not_a_number", {"p.hdr", "width", "wide"}, 0, -1},
        keyword_case{"atoi_reads_blanks_sign_and_leading_digits",
                     {"p.hdr", "width", "  +42px", "height", "-7.9"},
                     42,
                     -7},
        keyword_case{"later_occurrence_wins", {"p.hdr", "width", "5", "width", "9"}, 9, -1},
        keyword_case{"keyword_is_case_sensitive", {"p.hdr", "Width", "5", "HEIGHT", "6"}, -1, -1},
        keyword_case{"last_argument_keyword_is_ignored", {"p.hdr", "width"}, -1, -1},
        keyword_case{
            "height_as_last_argument_is_ignored", {"p.hdr", "width", "8", "height"}, 8, -1},
        // The value of "width" is the word "height", which reads as 0; its own value follows.
        keyword_case{
            "width_takes_the_next_word_whatever_it_is", {"p.hdr", "width", "height", "5"}, 0, 5},
        // The picture's own name is scanned too.
        keyword_case{"picture_named_width", {"width", "77"}, 77, -1},
        keyword_case{"beyond_int32_saturates",
                     {"p.hdr", "width", "99999999999999999999", "height", "-99999999999999999999"},
                     INT32_MAX,
                     INT32_MIN},
        keyword_case{"just_beyond_int32",
                     {"p.hdr", "width", "2147483648", "height", "2147483647"},
                     INT32_MAX,
                     INT32_MAX}),
    [](const ::testing::TestParamInfo<keyword_case>& row) { return std::string(row.param.name); });

}  // namespace
