// Which shown files are watched for rewrites: a regular file, also through a link, but not a
// FIFO, a folder, a missing file or what /dev and /proc name (a pipe given as /dev/stdin can be
// read only once, even when a regular file stands behind it).
#include "ui/file_watch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "view/viewed_picture.h"
#include "platform/exec.h"
#include "tests/support/byte_file.h"
#include "tests/support/scratch_folder.h"

namespace {

class shown_file_watch : public ::testing::Test {
 protected:
  void SetUp() override {
    muimaster = OpenLibrary("muimaster.library", 0);
    ASSERT_NE(muimaster, nullptr);
    write_bytes(folder.file("probe.hdr"), "a picture");
    ASSERT_EQ(symlink(folder.file("probe.hdr").c_str(), folder.file("link.hdr").c_str()), 0);
    ASSERT_EQ(mkfifo(folder.file("pipe.hdr").c_str(), 0600), 0);
    folder.make_folder("folder.hdr");
  }
  void TearDown() override {
    stop_watching_shown_picture();
    picture_file_name.clear();
    CloseLibrary(muimaster);
  }

  bool watched(const std::string& name) {
    picture_file_name = name;
    watch_shown_picture();
    return rewrite_signal() != 0;
  }

  Library* muimaster = nullptr;
  scratch_folder folder{"glowpeek_shown_watch"};
};

TEST_F(shown_file_watch, watches_regular_files_only) {
  EXPECT_TRUE(watched(folder.file("probe.hdr")));
  EXPECT_TRUE(watched(folder.file("link.hdr")));
  EXPECT_FALSE(watched(folder.file("pipe.hdr")));
  EXPECT_FALSE(watched(folder.file("folder.hdr")));
  EXPECT_FALSE(watched(folder.file("missing.hdr")));
  // Standard input redirected from the regular file, as `glowpeek /dev/stdin < probe.hdr` has it.
  const int saved_input = dup(0);
  const int file = open(folder.file("probe.hdr").c_str(), O_RDONLY);
  ASSERT_GE(file, 0);
  ASSERT_EQ(dup2(file, 0), 0);
  close(file);
  EXPECT_FALSE(watched("/dev/stdin"));
  EXPECT_FALSE(watched("/proc/self/fd/0"));
  dup2(saved_input, 0);
  close(saved_input);
  // A watch replaced by none signals nothing any more.
  EXPECT_TRUE(watched(folder.file("probe.hdr")));
  stop_watching_shown_picture();
  EXPECT_EQ(rewrite_signal(), 0u);
}

}  // namespace
