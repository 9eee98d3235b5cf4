// What the save requester proposes, from the picture file's name: the first folder, among
// folders the test makes and changes to, and the proposed name.
#include "ui/save_proposal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

struct name_case {
  const char* picture;
  const char* view;
  const char* whole;
};

void PrintTo(const name_case& c, std::ostream* out) {
  *out << c.picture;
}

class proposed_name : public ::testing::TestWithParam<name_case> {};

TEST_P(proposed_name, is_the_pictures_name_without_its_extension_and_with_the_pngs) {
  EXPECT_EQ(proposed_save_name(GetParam().picture, false), GetParam().view);
  EXPECT_EQ(proposed_save_name(GetParam().picture, true), GetParam().whole);
}

INSTANTIATE_TEST_SUITE_P(
    names, proposed_name,
    ::testing::Values(name_case{"probe.hdr", "probe_view.png", "probe.png"},
                      name_case{"/pictures/sky.d/probe.hdr", "probe_view.png", "probe.png"},
                      // Only the last extension goes; a folder's dot is not the name's.
                      name_case{"sky.probe.pic", "sky.probe_view.png", "sky.probe.png"},
                      name_case{"sky.d/probe", "probe_view.png", "probe.png"},
                      // A dot that begins the name starts no extension.
                      name_case{".hdr", ".hdr_view.png", ".hdr.png"}));

// Runs in a folder of the test's own and goes back afterwards.
class first_folder : public ::testing::Test {
 protected:
  scratch_folder folder;
  fs::path previous = fs::current_path();

  void SetUp() override { fs::current_path(folder.path()); }
  void TearDown() override { fs::current_path(previous); }
};

TEST_F(first_folder, is_the_pictures_folder_as_an_absolute_path_for_any_way_of_naming_it) {
  const std::string pictures = folder.make_folder("pictures");
  EXPECT_EQ(first_save_folder(pictures + "/probe.hdr", "/home"), pictures);
  EXPECT_EQ(first_save_folder("pictures/probe.hdr", "/home"), pictures);
  EXPECT_EQ(first_save_folder("./pictures/./probe.hdr", "/home"), pictures);
  EXPECT_EQ(first_save_folder("pictures/../pictures/probe.hdr", "/home"), pictures);
  EXPECT_EQ(first_save_folder("probe.hdr", "/home"), folder.path());
}

// Where the user may not write the picture's folder, the current one; where neither, home. The
// modes say nothing to root, whom the whole-program test runs as another user instead.
TEST_F(first_folder, falls_back_to_the_current_folder_then_home_where_the_user_may_not_write) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write any folder whatever its mode";
  const std::string pictures = folder.make_folder("pictures");
  const std::string current = folder.make_folder("current");
  fs::current_path(current);
  ASSERT_EQ(chmod(pictures.c_str(), 0555), 0);
  EXPECT_EQ(first_save_folder(pictures + "/probe.hdr", "/home/someone"), current);
  // Searching the folder is needed too, to make a file in it.
  ASSERT_EQ(chmod(pictures.c_str(), 0666), 0);
  EXPECT_EQ(first_save_folder(pictures + "/probe.hdr", "/home/someone"), current);
  ASSERT_EQ(chmod(current.c_str(), 0555), 0);
  EXPECT_EQ(first_save_folder(pictures + "/probe.hdr", "/home/someone"), "/home/someone");
  chmod(pictures.c_str(), 0755);
  chmod(current.c_str(), 0755);
}

}  // namespace
