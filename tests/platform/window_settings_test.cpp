// The kept places and sizes of windows: where the file is, what it holds, and the kept values
// that are refused.
#include "platform/window_settings.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tests/support/byte_file.h"
#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t main_id = 0x4D41494E;  // M, A, I, N

// A configuration folder of the test's own, named by XDG_CONFIG_HOME while the test runs.
class window_settings : public ::testing::Test {
 protected:
  const scratch_folder scratch;
  const std::string& folder = scratch.path();
  std::optional<std::string> previous;

  void SetUp() override {
    if (const char* value = std::getenv("XDG_CONFIG_HOME")) previous = value;
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
  }

  void TearDown() override {
    if (previous)
      setenv("XDG_CONFIG_HOME", previous->c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
  }

  void write(const std::string& text) { write_bytes(folder + "/Glowpeek.conf", text); }

  std::string read() { return read_bytes(folder + "/Glowpeek.conf"); }
};

TEST_F(window_settings,
       keep_a_window_in_a_file_named_after_the_base_in_a_group_named_after_the_id) {
  EXPECT_EQ(window_settings_file("Glowpeek").toStdString(), folder + "/Glowpeek.conf");
  EXPECT_EQ(kept_window_of("Glowpeek", main_id), std::nullopt);
  ASSERT_TRUE(keep_window("Glowpeek", main_id, {{-40, 25}, {308, 230}}));
  EXPECT_EQ(kept_window_of("Glowpeek", main_id), (kept_window{{-40, 25}, {308, 230}}));
  EXPECT_EQ(read(), "[window_4D41494E]\nheight=230\nleft=-40\ntop=25\nwidth=308\n");

  // Another window and another base keep apart; keeping again replaces.
  ASSERT_TRUE(keep_window("Glowpeek", 0x12, {{1, 2}, {3, 4}}));
  ASSERT_TRUE(keep_window("Other", main_id, {{5, 6}, {7, 8}}));
  ASSERT_TRUE(keep_window("Glowpeek", main_id, {{9, 10}, {11, 12}}));
  EXPECT_EQ(kept_window_of("Glowpeek", 0x12), (kept_window{{1, 2}, {3, 4}}));
  EXPECT_EQ(kept_window_of("Other", main_id), (kept_window{{5, 6}, {7, 8}}));
  EXPECT_EQ(kept_window_of("Glowpeek", main_id), (kept_window{{9, 10}, {11, 12}}));
  EXPECT_TRUE(fs::exists(folder + "/Other.conf"));
}

TEST_F(window_settings, make_the_configuration_folder_when_it_is_missing) {
  const std::string deeper = folder + "/not/yet";
  setenv("XDG_CONFIG_HOME", deeper.c_str(), 1);
  ASSERT_TRUE(keep_window("Glowpeek", main_id, {{1, 2}, {30, 40}}));
  EXPECT_TRUE(fs::exists(deeper + "/Glowpeek.conf"));
}

TEST_F(window_settings, refuse_an_id_of_0_and_a_base_that_names_no_file) {
  EXPECT_FALSE(keep_window("Glowpeek", 0, {{1, 2}, {30, 40}}));
  EXPECT_EQ(kept_window_of("Glowpeek", 0), std::nullopt);
  EXPECT_TRUE(window_settings_file("").isEmpty());
  EXPECT_TRUE(window_settings_file("a/b").isEmpty());
  EXPECT_FALSE(keep_window("a/b", main_id, {{1, 2}, {30, 40}}));
  EXPECT_FALSE(keep_window("", main_id, {{1, 2}, {30, 40}}));
  EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(window_settings, report_a_file_that_cannot_be_written) {
  // The configuration folder would be below a plain file.
  std::ofstream(folder + "/plain") << "x";
  const std::string below = folder + "/plain/config";
  setenv("XDG_CONFIG_HOME", below.c_str(), 1);
  EXPECT_FALSE(keep_window("Glowpeek", main_id, {{1, 2}, {30, 40}}));
}

TEST_F(window_settings, ignore_a_group_that_is_incomplete_or_not_a_place_and_size) {
  for (const char* group :
       {"[window_4D41494E]\nleft=1\ntop=2\nwidth=30\n",
        "[window_4D41494E]\nleft=x\ntop=2\nwidth=30\nheight=40\n",
        "[window_4D41494E]\nleft=1\ntop=2\nwidth=0\nheight=40\n",
        "[window_4D41494E]\nleft=1\ntop=2\nwidth=30\nheight=-4\n",
        "[window_4D41494F]\nleft=1\ntop=2\nwidth=30\nheight=40\n", "not a settings file"}) {
    SCOPED_TRACE(group);
    write(group);
    EXPECT_EQ(kept_window_of("Glowpeek", main_id), std::nullopt);
  }
  write("[window_4D41494E]\nleft=1\ntop=2\nwidth=30\nheight=40\n");
  EXPECT_EQ(kept_window_of("Glowpeek", main_id), (kept_window{{1, 2}, {30, 40}}));
}

}  // namespace
