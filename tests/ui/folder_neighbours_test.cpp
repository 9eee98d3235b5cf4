// The folder keys' order: which names count as pictures, the readable files of a folder in name
// order, and the neighbour of a name with wrap-around, also for a name that is not in the list.
#include "ui/folder_neighbours.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"

namespace {

// One row of the name test: a bare file name and whether it must count as a picture.
struct name_case {
  const char* name;
  bool readable;
};

// GoogleTest finds this overload through the argument's type and uses it to show a row in its
// messages. The quotes keep the row with the empty name visible.
void PrintTo(const name_case& c, std::ostream* out) {
  *out << '"' << c.name << '"';
}

class picture_names : public ::testing::TestWithParam<name_case> {};

TEST_P(picture_names, count_by_their_extension_in_any_case) {
  EXPECT_EQ(readable_picture_name(GetParam().name), GetParam().readable);
}

// The last extension decides: "frame.0001.rgbe" counts despite its earlier dot, while "x.hdr.txt"
// does not. "xhdr" ends in the right letters but has no dot, and "x.jp" shows that the beginning
// of an extension is not enough.
INSTANTIATE_TEST_SUITE_P(names, picture_names,
                         ::testing::Values(name_case{"probe.hdr", true},
                                           name_case{"PROBE.HDR", true}, name_case{"a.Pic", true},
                                           name_case{"frame.0001.rgbe", true},
                                           name_case{"x.exr", true}, name_case{"x.pfm", true},
                                           name_case{"x.png", true}, name_case{"x.jpg", true},
                                           name_case{"x.JPEG", true}, name_case{"x.bmp", true},
                                           name_case{"x.hdr.txt", false}, name_case{"xhdr", false},
                                           name_case{"x.tif", false}, name_case{"x.jp", false},
                                           // Only an extension: a hidden file, no picture name.
                                           name_case{".hdr", false}, name_case{"", false}));

// One step through a folder's list: step is 1 for the next name and -1 for the previous one, and
// an empty expected string means that there is no neighbour. The names of each row are already in
// byte order.
struct neighbour_case {
  const char* title;
  std::vector<std::string> names;
  std::string current;
  int step;
  std::string expected;
};

void PrintTo(const neighbour_case& c, std::ostream* out) {
  *out << c.title;
}

class neighbours : public ::testing::TestWithParam<neighbour_case> {};

TEST_P(neighbours, follow_the_name_order_and_wrap_around) {
  const neighbour_case& c = GetParam();
  EXPECT_EQ(neighbour_name(c.names, c.current, c.step), c.expected);
}

const std::vector<std::string> three = {"a.hdr", "b.exr", "c.png"};

// With "b.bmp" the place lies between "a.hdr" and "b.exr", so a step of 1 gives "b.exr"; "b.zzz"
// lies after "b.exr", so a step of -1 gives the same name. In a list of one, the listed name would
// only reach itself and gets an empty result, but the unlisted "z.txt" still reaches "a.hdr".
INSTANTIATE_TEST_SUITE_P(
    steps, neighbours,
    ::testing::Values(
        neighbour_case{"next_in_the_middle", three, "a.hdr", 1, "b.exr"},
        neighbour_case{"previous_in_the_middle", three, "c.png", -1, "b.exr"},
        neighbour_case{"next_of_the_last_wraps_to_the_first", three, "c.png", 1, "a.hdr"},
        neighbour_case{"previous_of_the_first_wraps_to_the_last", three, "a.hdr", -1, "c.png"},
        // A name that is not listed (removed, or named otherwise) sits where it would sort.
        neighbour_case{"next_of_a_name_between", three, "b.bmp", 1, "b.exr"},
        neighbour_case{"previous_of_a_name_between", three, "b.zzz", -1, "b.exr"},
        neighbour_case{"next_of_a_name_past_the_end_wraps", three, "d.hdr", 1, "a.hdr"},
        neighbour_case{"previous_of_a_name_before_the_start_wraps", three, "0.hdr", -1, "c.png"},
        // Byte order: capitals before lower case, "10" before "9".
        neighbour_case{"byte_order",
                       {"B.hdr", "a.hdr", "frame10.hdr", "frame9.hdr"},
                       "a.hdr",
                       1,
                       "frame10.hdr"},
        neighbour_case{"alone_in_its_folder_has_no_neighbour", {"a.hdr"}, "a.hdr", 1, ""},
        neighbour_case{"alone_backwards_too", {"a.hdr"}, "a.hdr", -1, ""},
        neighbour_case{"an_unlisted_name_beside_one_picture", {"a.hdr"}, "z.txt", -1, "a.hdr"},
        neighbour_case{"an_empty_folder", {}, "a.hdr", 1, ""}));

TEST(folder_listing, holds_the_regular_picture_files_by_name) {
  scratch_folder folder("glowpeek_neighbours");
  // The files are created out of name order, so the sorted result below does not just repeat the
  // order of creation.
  for (const char* name : {"c.png", "A.HDR", "b.exr", "notes.txt", ".hdr"})
    std::ofstream(folder.file(name)) << "x";
  // A folder named like a picture is none; a link counts by what it points at.
  folder.make_folder("d.hdr");
  // The link has a picture extension of its own and is listed under its own name, not its
  // target's.
  ASSERT_EQ(symlink(folder.file("c.png").c_str(), folder.file("link.bmp").c_str()), 0);
  // Nothing named "gone" is created here, so this link has a picture's name but no file behind it
  // and must stay out of the list.
  ASSERT_EQ(symlink(folder.file("gone").c_str(), folder.file("dangling.jpg").c_str()), 0);
  EXPECT_EQ(readable_names_in(folder.path()),
            (std::vector<std::string>{"A.HDR", "b.exr", "c.png", "link.bmp"}));
  // A folder that does not exist gives an empty list, just as one without pictures would.
  EXPECT_TRUE(readable_names_in(folder.file("missing")).empty());
}

struct split_case {
  const char* path;
  const char* folder;
  const char* name;
};

TEST(folder_paths, split_and_join_again) {
  // A bare name has the empty folder and must join without a slash in front, or "r.hdr" would
  // become "/r.hdr". A file in the root keeps "/" as its folder, which tells it from a bare name,
  // and joining must not double that slash.
  for (const split_case& c :
       {split_case{"/p/q/r.hdr", "/p/q", "r.hdr"}, split_case{"r.hdr", "", "r.hdr"},
        split_case{"/r.hdr", "/", "r.hdr"}, split_case{"q/r.hdr", "q", "r.hdr"}}) {
    EXPECT_EQ(folder_of(c.path), c.folder) << c.path;
    EXPECT_EQ(last_part_of(c.path), c.name) << c.path;
    EXPECT_EQ(path_in(c.folder, c.name), c.path) << c.path;
  }
}

}  // namespace
