// Picture input under a stop request: a FIFO whose open waits for a writer, or whose read waits
// for bytes, gives up when a signal interrupts the wait and a stop is requested, and goes on
// when the signal is only a wake-up; the loader then says interrupted instead of the reason that
// the cut input would have given. The signal here is SIGUSR2 with a handler of this test's own,
// installed without SA_RESTART, and the stop question is this test's flag.
#include "picture/stop_request.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "image/bmp_float.h"
#include "picture/byte_reader.h"
#include "picture/open_file.h"
#include "picture/picture_loader.h"
#include "picture/read_outcome.h"
#include "tests/support/scratch_folder.h"

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

std::atomic<bool> stop_flag = false;

bool flag_says_stop() {
  return stop_flag;
}

void on_interrupt(int) {}

// A folder of its own with a FIFO in it, and the stop question installed, for one test.
class fifo_fixture : public testing::Test {
 protected:
  void SetUp() override {
    struct sigaction action = {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: the blocking call returns EINTR.
    sigaction(SIGUSR2, &action, nullptr);
    fifo_ = folder_.file("picture.hdr");
    ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
    stop_flag = false;
    set_stop_question(flag_says_stop);
  }
  void TearDown() override {
    set_stop_question(nullptr);
    if (interrupter_.joinable()) interrupter_.join();
  }

  // After 100 ms: the stop flag set as asked, then SIGUSR2 to this (the main) thread; then, as
  // a way out for code that does not give up (or the input that lets it go on), release() once
  // after release_after unless the blocking call has returned by then.
  void interrupt_later(bool stop, std::function<void()> release,
                       std::chrono::milliseconds release_after = 2000ms) {
    const pthread_t waiting = pthread_self();
    interrupter_ = std::thread([this, stop, waiting, release_after, release = std::move(release)] {
      std::this_thread::sleep_for(100ms);
      stop_flag = stop;
      pthread_kill(waiting, SIGUSR2);
      for (auto waited = 0ms; waited < release_after && !returned_; waited += 10ms)
        std::this_thread::sleep_for(10ms);
      if (!returned_) release();
    });
  }

  // Marks the blocking call as returned and tells how long it took since start.
  std::chrono::milliseconds returned(clock_type::time_point start) {
    returned_ = true;
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - start);
  }

  const scratch_folder folder_;
  std::string fifo_;
  std::thread interrupter_;
  std::atomic<bool> returned_ = false;
};

TEST_F(fifo_fixture, an_open_that_waits_for_a_writer_gives_up_on_a_stop_request) {
  // The way out: a writer opens the FIFO, which ends the wait.
  interrupt_later(true, [this] { close(open(fifo_.c_str(), O_WRONLY)); });
  const auto start = clock_type::now();
  const open_file file(fifo_.c_str());
  const auto took = returned(start);
  EXPECT_FALSE(file.is_open());
  EXPECT_TRUE(file.interrupted());
  EXPECT_LT(took, 1000ms);
}

TEST_F(fifo_fixture, an_open_interrupted_without_a_stop_request_goes_on_waiting) {
  int writer = -1;
  interrupt_later(
      false, [this, &writer] { writer = open(fifo_.c_str(), O_WRONLY); }, 300ms);
  const open_file file(fifo_.c_str());
  returned(clock_type::now());
  interrupter_.join();
  EXPECT_TRUE(file.is_open());
  EXPECT_FALSE(file.interrupted());
  if (writer >= 0) close(writer);
}

TEST_F(fifo_fixture, a_read_that_waits_for_bytes_gives_up_on_a_stop_request_and_goes_on_without) {
  for (const bool stop : {true, false}) {
    SCOPED_TRACE(stop ? "stop requested" : "only a signal");
    // Open for both reading and writing: the FIFO has a writer and never blocks the test.
    const int writer = open(fifo_.c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    const int fd = open(fifo_.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(writer, "#?", 2), 2);
    returned_ = false;
    stop_flag = false;
    interrupt_later(
        stop, [writer] { (void)!write(writer, "RADIANCE", 8); }, stop ? 2000ms : 300ms);
    byte_reader reader(fd);
    const auto start = clock_type::now();
    // More than the FIFO holds: the reader waits in read.
    const bool got = reader.request(10);
    const auto took = returned(start);
    interrupter_.join();
    if (stop) {
      EXPECT_FALSE(got);
      EXPECT_TRUE(reader.interrupted());
      EXPECT_LT(took, 1000ms);
      // What had arrived stays readable.
      EXPECT_EQ(reader.available(), 2u);
    } else {
      EXPECT_TRUE(got);
      EXPECT_FALSE(reader.interrupted());
    }
    close(fd);
    close(writer);
  }
}

TEST_F(fifo_fixture, the_loader_says_interrupted_for_a_header_cut_short_by_a_stop_request) {
  const int writer = open(fifo_.c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  const std::string start_of_header = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n";
  ASSERT_EQ(write(writer, start_of_header.data(), start_of_header.size()),
            static_cast<ssize_t>(start_of_header.size()));
  // The way out: the writer goes, and the header ends where it is.
  interrupt_later(true, [writer] { close(writer); });
  bmp_float picture;
  const read_outcome outcome = load_picture(picture, fifo_.c_str());
  returned(clock_type::now());
  interrupter_.join();
  EXPECT_EQ(outcome.reason, read_reason::interrupted);
  EXPECT_EQ(read_reason_text(outcome), "interrupted while reading");
  EXPECT_EQ(picture.pixels, nullptr);
  close(writer);
}

TEST_F(fifo_fixture, a_stop_requested_before_the_load_stops_it_before_the_first_read) {
  const std::string file_name = folder_.file("picture.bmp");
  std::ofstream(file_name, std::ios::binary) << "BM and then whatever";
  stop_flag = true;
  bmp_float picture;
  const read_outcome outcome = load_picture(picture, file_name.c_str());
  EXPECT_EQ(outcome.reason, read_reason::interrupted);
  EXPECT_EQ(picture.pixels, nullptr);
}

}  // namespace
