// The rewrite watch in process: a change of the watched name signals once the quiet period has
// passed since the last change, not before; changes of other names and reads do not signal;
// a file renamed onto the name does.
#include "platform/file_change_watch.h"

#include <unistd.h>

#include <gtest/gtest.h>
#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "platform/exec.h"
#include "tests/support/scratch_folder.h"

namespace {

using namespace std::chrono_literals;
using watch_clock = std::chrono::steady_clock;

// Longer than the program's 250 ms, so that a loaded machine's pause between two of the test's
// writes 100 ms apart does not pass for the end of the writing.
constexpr int quiet_ms = 400;

class file_change_watch : public ::testing::Test {
 protected:
  void SetUp() override {
    // Opening it makes the Qt application, whose dispatcher the watch lives in.
    muimaster = OpenLibrary("muimaster.library", 0);
    ASSERT_NE(muimaster, nullptr);
    bit = AllocSignal(-1);
    ASSERT_GE(bit, 0);
    ASSERT_TRUE(watch_file_changes(folder.file("frame.hdr").c_str(), 1u << bit, quiet_ms));
  }
  void TearDown() override {
    stop_watching_file_changes();
    FreeSignal(bit);
    CloseLibrary(muimaster);
  }

  // Runs Qt's dispatcher until the signal has come or limit has passed; whether it came.
  bool signalled_within(std::chrono::milliseconds limit) {
    const auto end = watch_clock::now() + limit;
    while (watch_clock::now() < end) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      if ((SetSignal(0, 1u << bit) & (1u << bit)) != 0) return true;
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }

  void write(const std::string& name, const std::string& text) {
    std::ofstream(folder.file(name), std::ios::binary) << text;
  }

  Library* muimaster = nullptr;
  scratch_folder folder{"glowpeek_watch"};
  std::int32_t bit = -1;
};

TEST_F(file_change_watch, signals_once_the_file_has_stayed_unchanged_for_the_quiet_period) {
  const auto written = watch_clock::now();
  write("frame.hdr", "new frame");
  // Not before the quiet period, and soon after it (a loaded machine's margin).
  EXPECT_FALSE(signalled_within(std::chrono::milliseconds(quiet_ms - 60)));
  EXPECT_TRUE(signalled_within(1500ms));
  EXPECT_GE(watch_clock::now() - written, std::chrono::milliseconds(quiet_ms));
  // Once for one rewrite.
  EXPECT_FALSE(signalled_within(600ms));
}

TEST_F(file_change_watch, waits_while_the_writer_goes_on) {
  // Writes every 100 ms for 800 ms, twice the quiet period: no signal until the last one has
  // stayed for the period.
  std::FILE* file = std::fopen(folder.file("frame.hdr").c_str(), "wb");
  ASSERT_NE(file, nullptr);
  for (int i = 0; i < 8; ++i) {
    std::fputs("part of a frame\n", file);
    std::fflush(file);
    EXPECT_FALSE(signalled_within(100ms)) << "signalled after write " << i;
  }
  std::fclose(file);
  EXPECT_TRUE(signalled_within(1500ms));
}

TEST_F(file_change_watch, sees_a_file_renamed_onto_the_name_and_nothing_else) {
  write("other.hdr", "another picture");
  write("frame.hdr.part", "a frame written aside");
  {
    std::ifstream read_only(folder.file("other.hdr"));
    std::string text;
    read_only >> text;
  }
  EXPECT_FALSE(signalled_within(900ms)) << "a change of another name signalled";
  ASSERT_EQ(std::rename(folder.file("frame.hdr.part").c_str(), folder.file("frame.hdr").c_str()),
            0);
  EXPECT_TRUE(signalled_within(1000ms));
}

TEST_F(file_change_watch, stops_when_told) {
  stop_watching_file_changes();
  write("frame.hdr", "new frame");
  EXPECT_FALSE(signalled_within(900ms));
}

}  // namespace
