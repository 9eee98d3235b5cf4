// The converter's progress bar under a fake clock into a string: when it first shows, how often
// it is redrawn, how it ends; and the whole program through a pseudo-terminal, which gets the bar,
// beside a pipe, which never does.
#include <fcntl.h>
#include <pty.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/progress_bar.h"
#include "tests/support/byte_file.h"
#include "tests/support/child_environment.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_folder.h"

namespace {

using namespace std::chrono_literals;

// The text for done of total after elapsed seconds: 40 columns, a '#' for each whole 2.5%.
TEST(progress_bar, line_shows_the_fraction_and_the_time) {
  EXPECT_EQ(progress_bar::line(50, 200, 1.3),
            "glowpeek-convert [##########..............................]  25%    1.3 s");
  EXPECT_EQ(progress_bar::line(0, 7, 0.0),
            "glowpeek-convert [........................................]   0%    0.0 s");
  // 2/3 of 40 is 26.7 columns, 66.7%: both truncated.
  EXPECT_EQ(progress_bar::line(2, 3, 12.25),
            "glowpeek-convert [##########################..............]  66%   12.2 s");
  EXPECT_EQ(progress_bar::line(7, 7, 100.0),
            "glowpeek-convert [########################################] 100%  100.0 s");
}

TEST(progress_bar, shows_after_a_second_at_most_ten_times_a_second_and_ends_its_line) {
  double now = 5.0;  // the clock's origin is not 0
  std::string sink;
  progress_bar bar([&] { return now; }, [&](const std::string& text) { sink += text; });
  const auto at = [&](double t, std::int64_t done) {
    now = 5.0 + t;
    bar.show(done, 100);
  };
  at(0.5, 10);
  at(0.99, 20);
  EXPECT_EQ(sink, "");
  at(1.0, 30);
  EXPECT_EQ(sink, "\r" + progress_bar::line(30, 100, 1.0));
  sink.clear();
  // Times exact in binary, so that the tenth of a second is not decided by rounding.
  at(1.0625, 31);
  at(1.09375, 32);
  EXPECT_EQ(sink, "");
  at(1.125, 33);
  EXPECT_EQ(sink, "\r" + progress_bar::line(33, 100, 1.125));
  sink.clear();
  now = 5.0 + 1.1875;
  bar.end(100, 100);
  EXPECT_EQ(sink, "\r" + progress_bar::line(100, 100, 1.1875) + "\n");
  sink.clear();
  bar.end(100, 100);
  at(3.0, 100);
  EXPECT_EQ(sink, "");
}

TEST(progress_bar, a_job_under_a_second_writes_nothing) {
  double now = 0.0;
  std::string sink;
  progress_bar bar([&] { return now; }, [&](const std::string& text) { sink += text; });
  now = 0.9;
  bar.show(90, 100);
  bar.end(100, 100);
  EXPECT_EQ(sink, "");
}

// A PFM file of width x height pixels of one grey.
void write_grey_pfm(const std::string& name, int width, int height) {
  std::string bytes = "PF\n" + std::to_string(width) + " " + std::to_string(height) + "\n-1.0\n";
  const float v = 0.5f;
  char raw[4];
  std::memcpy(raw, &v, 4);
  for (int i = 0; i < 3 * width * height; ++i) bytes.append(raw, 4);
  write_bytes(name, bytes);
}

// A job of a few seconds on two CPUs: a 192 x 96 lat-long map of 64 x 64 samples a pixel.
std::vector<std::string> long_job(const scratch_folder& folder) {
  const std::string in = folder.file("in.pfm");
  write_grey_pfm(in, 32, 32);
  return {in, folder.file("out.pfm"), "--size", "192", "--samples", "64"};
}

// The children inherit the test's CPUs; two of them make the job's length about the same on
// any machine and leave the rest to other tests.
class two_cpus {
 public:
  two_cpus() {
    sched_getaffinity(0, sizeof previous_, &previous_);
    cpu_set_t two;
    CPU_ZERO(&two);
    int kept = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu) {
      if (CPU_ISSET(cpu, &previous_)) {
        CPU_SET(cpu, &two);
        ++kept;
      }
    }
    sched_setaffinity(0, sizeof two, &two);
  }
  ~two_cpus() { sched_setaffinity(0, sizeof previous_, &previous_); }
  two_cpus(const two_cpus&) = delete;
  two_cpus& operator=(const two_cpus&) = delete;

 private:
  cpu_set_t previous_;
};

// Standard error on a pseudo-terminal: bars, the last at 100%, then the line's end; the output
// is written. The same job with standard error on a pipe writes nothing there.
TEST(progress_bar, the_program_draws_it_on_a_terminal_only) {
  const scratch_folder folder("glowpeek-convert");
  const std::vector<std::string> arguments = long_job(folder);
  const two_cpus cpus;

  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0) << std::strerror(errno);
  std::vector<std::string> argv = {"glowpeek-convert"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> raw;
  for (std::string& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(slave, STDERR_FILENO);
    close(master);
    close(slave);
    execv(GLOWPEEK_CONVERT_BINARY, raw.data());
    _exit(127);
  }
  close(slave);
  std::string seen;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got > 0) {
      seen.append(buffer, static_cast<std::size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the child has closed the terminal
    }
  }
  close(master);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << seen;
  // The terminal turns the final "\n" into "\r\n".
  const std::string last =
      "\r" + std::string("glowpeek-convert [") + std::string(40, '#') + "] 100%";
  ASSERT_NE(seen.find(last), std::string::npos) << seen;
  EXPECT_EQ(seen.rfind(" s\r\n"), seen.size() - 4) << seen;
  EXPECT_EQ(seen.find("glowpeek-convert ["), 1u) << seen;

  child_process piped(GLOWPEEK_CONVERT_BINARY, argv, child_environment(std::nullopt),
                      child_process::standard_output::inherited,
                      child_process::standard_error::captured);
  EXPECT_EQ(piped.wait(120s), 0);
  EXPECT_EQ(piped.error_output(), "");
}

}  // namespace
