// The whole program told to stop: SIGINT, SIGTERM and SIGHUP at the moments where a plain loop
// on Wait would not see them (the requester open, a FIFO that blocks the open or the read of the
// picture, a save of a large picture, the first milliseconds), each of which must end the
// program with status 0 within half a second and leave no temporary file; a save past the
// file-size limit, which must fail with its reason line instead of ending the program; and a
// close request made while the requester is open, which must take effect once it closes. Each
// test runs in a scratch folder of its own, with a private Xvfb where it needs a window, and
// drives the program through real key presses (xdotool).
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/byte_file.h"
#include "tests/support/child_environment.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/program_title.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/x_connection.h"
#include "tests/support/xvfb.h"

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;
namespace fs = std::filesystem;

const char* const program = GLOWPEEK_BINARY;
const char* const sample = GLOWPEEK_SAMPLE;

const char* const requester_title = "Please select filename to save";
const char* const notice_title = "Save failed \u2014 Glowpeek";

// How long the program may take from the signal to its end. A sanitizer build starts and tears
// down several times slower (every allocation records its stack through the slow unwinder, the
// start of the font library alone takes a few hundred milliseconds then), so it gets more.
#if defined(__SANITIZE_ADDRESS__)
constexpr auto stop_limit = 1500ms;
#else
constexpr auto stop_limit = 500ms;
#endif

// The lines of text that contain part, without their newlines.
std::vector<std::string> lines_containing(const std::string& text, const std::string& part) {
  std::vector<std::string> found;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (line.find(part) != std::string::npos) found.push_back(line);
    start = end + 1;
  }
  return found;
}

// What /proc tells of a running process: the kernel function it sleeps in ("wait_for_partner"
// for the open of a FIFO without a writer, "pipe_read" or "anon_pipe_read" for a read of an
// empty one), the executable, and the signals it catches.
std::string wait_channel(pid_t pid) {
  return read_bytes("/proc/" + std::to_string(pid) + "/wchan");
}

std::string executable(pid_t pid) {
  std::error_code error;
  return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).string();
}

bool catches(pid_t pid, int signal_number) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigCgt:", 0) != 0) continue;
    const std::uint64_t mask = std::strtoull(line.c_str() + 7, nullptr, 16);
    return (mask >> (signal_number - 1) & 1) != 0;
  }
  return false;
}

// Still running (not yet a zombie waiting for its status).
bool running(pid_t pid) {
  const std::string stat = read_bytes("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

struct stop_signal {
  int number;
  const char* name;
};

void PrintTo(const stop_signal& s, std::ostream* out) {
  *out << s.name;
}

const stop_signal stop_signals[] = {{SIGINT, "sigint"}, {SIGTERM, "sigterm"}, {SIGHUP, "sighup"}};

std::string signal_name(const testing::TestParamInfo<stop_signal>& row) {
  return row.param.name;
}

// How the program ended after a signal.
struct ending {
  int status;
  std::chrono::milliseconds took;
};

ending stop(child_process& run, int signal_number) {
  const auto sent = clock_type::now();
  run.signal(signal_number);
  const int status = run.wait(10s);
  return {status, std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - sent)};
}

// A test runner started under nohup, or as a background job, hands an ignored SIGHUP or SIGINT
// down to its children; the program keeps such a SIGHUP ignored. These tests send the signals
// themselves, so their children start with the default actions.
void default_actions() {
  for (int number : {SIGINT, SIGTERM, SIGHUP}) std::signal(number, SIG_DFL);
}

// A flat Radiance picture of width x height pixels of noise, so that its PNG compresses slowly.
// Red stays odd, so that no scanline starts like a run-length one (2, 2, ...).
std::string noise_radiance(int width, int height) {
  std::string file = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(height) + " +X " +
                     std::to_string(width) + "\n";
  const std::size_t header = file.size();
  file.resize(header + std::size_t{4} * width * height);
  std::mt19937 random(7);
  for (std::size_t i = header; i < file.size(); i += 4) {
    const std::uint32_t bits = random();
    file[i] = static_cast<char>(bits | 1);
    file[i + 1] = static_cast<char>(bits >> 8);
    file[i + 2] = static_cast<char>(bits >> 16);
    file[i + 3] = static_cast<char>(128);
  }
  return file;
}

// The program on a private X server, with its standard output and error captured and the
// user's Qt settings (the requester's history) in the scratch folder.
class program_on_x {
 public:
  explicit program_on_x(const scratch_folder& folder) : folder_(folder) {}

  bool server_ok() const { return !server_.display().empty(); }

  std::vector<std::string> environment() const {
    return child_environment(server_.display(), {"XDG_CONFIG_HOME=" + folder_.file("settings")});
  }

  // Starts the program with these arguments, through launcher (such as prlimit) when given.
  child_process& start(const std::vector<std::string>& arguments,
                       const std::vector<std::string>& launcher = {}) {
    std::vector<std::string> argv = launcher;
    argv.push_back(program);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    picture_ = arguments.empty() ? std::string() : arguments.front();
    run_.emplace(argv.front(), argv, environment(), child_process::standard_output::captured,
                 child_process::standard_error::captured);
    x_.emplace(server_.display());
    return *run_;
  }

  child_process& run() { return *run_; }
  x_connection& x() { return *x_; }

  // The program's window, once it is shown and has the keys; 0 when that never happens.
  xcb_window_t window_with_keys() {
    xcb_window_t window = 0;
    const bool found = eventually([&] {
      if (window == 0) window = x().find_window(program_title(picture_).c_str());
      return window != 0 && x().has_focus(window);
    });
    return found ? window : 0;
  }

  bool xdotool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "xdotool");
    return child_process("xdotool", arguments, environment()).wait(10s) == 0;
  }

  // S, and the requester that it opens, once it has the keys; 0 when it never shows.
  xcb_window_t open_requester() {
    if (!xdotool({"key", "s"})) return 0;
    xcb_window_t requester = 0;
    const bool found = eventually([&] {
      requester = x().find_window(requester_title);
      return requester != 0 && x().has_focus(requester);
    });
    return found ? requester : 0;
  }

  // Types name into the open requester and confirms it, and then the question whether to
  // replace the existing file with Y.
  //
  // The question may be shown without the keys: a window manager would give them to it; with
  // none, the test does.
  bool save_over(xcb_window_t requester, const std::string& name) {
    if (!xdotool({"type", "--delay", "10", name})) return false;
    // The question is a window of its own with the requester's title.
    xcb_window_t question = 0;
    const auto shown = [&] {
      for (const xcb_window_t window : x().find_windows(requester_title))
        if (window != requester) question = window;
      return question != 0;
    };
    if (!xdotool({"key", "Return"}) || !eventually(shown)) return false;
    if (!x().has_focus(question) &&
        !xdotool({"windowfocus", "--sync", std::to_string(question)}))
      return false;
    return xdotool({"key", "y"});
  }

 private:
  const scratch_folder& folder_;
  std::string picture_;
  xvfb server_;
  std::optional<child_process> run_;
  std::optional<x_connection> x_;
};

class signal_program : public testing::TestWithParam<stop_signal> {
 protected:
  void SetUp() override { default_actions(); }
};

// ---------------------------------------------------------------------------------------------
// The requester open: it closes as a cancel, then the usual teardown.

TEST_P(signal_program, with_the_requester_open_ends_it_as_a_cancel_and_then_the_program) {
  const scratch_folder folder;
  program_on_x viewer(folder);
  ASSERT_TRUE(viewer.server_ok()) << "Xvfb did not start";
  child_process& run = viewer.start({sample, "width", "160", "height", "120"});
  ASSERT_NE(viewer.window_with_keys(), 0u) << "the window never got the keys";
  ASSERT_NE(viewer.open_requester(), 0u) << "no requester with the keys";

  const ending end = stop(run, GetParam().number);
  EXPECT_EQ(end.status, 0);
  EXPECT_LE(end.took, stop_limit);
  EXPECT_EQ(run.output(), "");
  // A cancelled requester is no save: nothing to say about one.
  EXPECT_EQ(lines_containing(run.error_output(), "interrupted"), std::vector<std::string>{});
}

// ---------------------------------------------------------------------------------------------
// A FIFO as the picture: the main routine's test of the file blocks in the open until a writer
// comes, the loader's read blocks while the writer sends nothing.

TEST_P(signal_program, while_the_open_of_a_fifo_waits_for_a_writer_ends_without_couldnt_open) {
  const scratch_folder folder;
  const std::string fifo = folder.file("picture.hdr");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The open comes before any library, so no display is needed.
  child_process run(program, {program, fifo}, child_environment(std::nullopt),
                    child_process::standard_output::captured,
                    child_process::standard_error::captured);
  ASSERT_TRUE(eventually([&] { return wait_channel(run.pid()) == "wait_for_partner"; }))
      << "the program never waited in the open of the FIFO: " << wait_channel(run.pid());

  const ending end = stop(run, GetParam().number);
  EXPECT_EQ(end.status, 0);
  EXPECT_LE(end.took, stop_limit);
  EXPECT_EQ(run.output(), "");
  EXPECT_EQ(lines_containing(run.error_output(), fifo),
            std::vector<std::string>{"interrupted while reading " + fifo});
}

TEST_P(signal_program, while_the_read_of_a_fifo_waits_for_bytes_ends_and_releases_the_picture) {
  const scratch_folder folder;
  const std::string fifo = folder.file("picture.hdr");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Held open for reading and writing, the FIFO has a writer at once and never blocks the test.
  const int writer = open(fifo.c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  // The header's start: the loader waits for the rest of it.
  const std::string start = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n";
  ASSERT_EQ(write(writer, start.data(), start.size()), static_cast<ssize_t>(start.size()));

  program_on_x viewer(folder);
  ASSERT_TRUE(viewer.server_ok()) << "Xvfb did not start";
  child_process& run = viewer.start({fifo});
  // The test's own descriptor takes no bytes: it never reads.
  ASSERT_TRUE(eventually([&] {
    return wait_channel(run.pid()).find("pipe_read") != std::string::npos;
  })) << "the program never waited in a read of the FIFO: "
      << wait_channel(run.pid());

  const ending end = stop(run, GetParam().number);
  close(writer);
  EXPECT_EQ(end.status, 0);
  EXPECT_LE(end.took, stop_limit);
  // Neither "Couldn't read" nor the reason of a file cut short.
  EXPECT_EQ(run.output(), "");
  EXPECT_EQ(lines_containing(run.error_output(), fifo),
            std::vector<std::string>{"interrupted while reading " + fifo});
}

// ---------------------------------------------------------------------------------------------
// The notice of a failed save open: it closes, then the usual teardown.

TEST_P(signal_program, with_the_failure_notice_open_closes_it_and_then_ends_the_program) {
  const scratch_folder folder;
  // A link into a folder that does not exist: the write finds no folder for the file.
  const std::string target = folder.file("saved.png");
  ASSERT_EQ(symlink(folder.file("gone/saved.png").c_str(), target.c_str()), 0);
  program_on_x viewer(folder);
  ASSERT_TRUE(viewer.server_ok()) << "Xvfb did not start";
  child_process& run = viewer.start({sample, "width", "160", "height", "120"});
  ASSERT_NE(viewer.window_with_keys(), 0u) << "the window never got the keys";
  ASSERT_NE(viewer.open_requester(), 0u) << "no requester with the keys";
  ASSERT_TRUE(viewer.xdotool({"type", "--delay", "10", target}));
  ASSERT_TRUE(viewer.xdotool({"key", "Return"}));
  ASSERT_TRUE(eventually([&] { return viewer.x().find_window(notice_title) != 0; }))
      << "no notice of the failed save";

  const ending end = stop(run, GetParam().number);
  EXPECT_EQ(end.status, 0);
  EXPECT_LE(end.took, stop_limit);
  EXPECT_EQ(run.output(), "");
  EXPECT_EQ(lines_containing(run.error_output(), target),
            std::vector<std::string>{target + ": No such file or directory"});
}

// ---------------------------------------------------------------------------------------------
// A save of a 4096 x 4096 picture in mode 0 (the whole picture), over an earlier file.

TEST_P(signal_program, during_a_save_abandons_it_keeps_the_old_file_and_leaves_no_temporary) {
  const scratch_folder folder;
  const std::string picture = folder.file("large.hdr");
  write_bytes(picture, noise_radiance(4096, 4096));
  const std::string target = folder.file("saved.png");
  write_bytes(target, "an earlier picture");

  program_on_x viewer(folder);
  ASSERT_TRUE(viewer.server_ok()) << "Xvfb did not start";
  // A small view: only the save is large.
  child_process& run = viewer.start({picture, "width", "160", "height", "120"});
  ASSERT_NE(viewer.window_with_keys(), 0u) << "the window never got the keys";
  // Modes 2, then 0.
  ASSERT_TRUE(viewer.xdotool({"key", "space", "space"}));
  const xcb_window_t requester = viewer.open_requester();
  ASSERT_NE(requester, 0u) << "no requester with the keys";
  ASSERT_TRUE(viewer.save_over(requester, target));
  ASSERT_TRUE(eventually([&] { return !folder.temporary_files().empty(); }, 30s, 1ms))
      << "the save never began";

  const ending end = stop(run, GetParam().number);
  EXPECT_EQ(end.status, 0);
  EXPECT_LE(end.took, stop_limit);
  EXPECT_TRUE(read_bytes(target) == "an earlier picture") << "the old file was replaced";
  EXPECT_EQ(folder.temporary_files(), std::vector<std::string>{});
  EXPECT_EQ(run.output(), "");
  EXPECT_EQ(lines_containing(run.error_output(), target),
            std::vector<std::string>{"interrupted while saving " + target});
}

INSTANTIATE_TEST_SUITE_P(signals, signal_program, testing::ValuesIn(stop_signals), signal_name);

// ---------------------------------------------------------------------------------------------
// The first milliseconds: the handlers are in place before any library's constructor, so a
// signal sent as soon as the new program catches it, and at any later moment of the start-up,
// ends it with status 0 instead of killing it (which a shell shows as 130 for SIGINT).

TEST(signal_program_start, a_sigint_at_any_moment_of_the_start_up_ends_it_with_status_0) {
  default_actions();
  const scratch_folder folder;
  for (const auto delay : {0ms, 10ms, 30ms, 60ms, 100ms, 200ms, 400ms, 800ms}) {
    SCOPED_TRACE("sent " + std::to_string(delay.count()) + " ms after the handlers were in place");
    xvfb server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    child_process run(program, {program, sample}, child_environment(server.display()),
                      child_process::standard_output::captured,
                      child_process::standard_error::captured);
    // The forked test process catches no SIGINT; the program does once its handler is in.
    ASSERT_TRUE(eventually(
        [&] { return executable(run.pid()) == program && catches(run.pid(), SIGINT); }, 20s, 0ms))
        << "the program never caught SIGINT";
    std::this_thread::sleep_for(delay);

    const ending end = stop(run, SIGINT);
    EXPECT_EQ(end.status, 0);
    EXPECT_LE(end.took, stop_limit);
    EXPECT_EQ(run.output(), "");
    // The load may be what the signal ends; then that is the one line about it.
    for (const std::string& line : lines_containing(run.error_output(), "interrupted"))
      EXPECT_EQ(line, std::string("interrupted while reading ") + sample);
  }
}

TEST(signal_program_start, a_sigint_before_main_is_a_break_and_not_the_end_of_the_process) {
  default_actions();
  xvfb server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  // A preloaded library comes before the sanitizer's runtime in the list of libraries.
  child_process run(
      program, {program, sample},
      child_environment(server.display(), {std::string("LD_PRELOAD=") + GLOWPEEK_EARLY_SIGINT,
                                           "ASAN_OPTIONS=verify_asan_link_order=0"}),
      child_process::standard_output::captured, child_process::standard_error::captured);
  EXPECT_EQ(run.wait(10s), 0);
  // The main routine finds the break before it does anything.
  EXPECT_EQ(run.output(), "");
  EXPECT_EQ(lines_containing(run.error_output(), "interrupted"), std::vector<std::string>{});
}

// ---------------------------------------------------------------------------------------------
// A save past the file-size limit fails with its reason; SIGXFSZ does not end the program.

TEST(signal_program_save, past_the_file_size_limit_fails_with_its_reason_and_keeps_the_old_file) {
  default_actions();
  const scratch_folder folder;
  const std::string target = folder.file("saved.png");
  write_bytes(target, "an earlier picture");

  program_on_x viewer(folder);
  ASSERT_TRUE(viewer.server_ok()) << "Xvfb did not start";
  // prlimit lowers the limit in the child before it runs the program; the view's PNG is larger.
  child_process& run =
      viewer.start({sample, "width", "160", "height", "120"}, {"prlimit", "--fsize=4096", "--"});
  const xcb_window_t window = viewer.window_with_keys();
  ASSERT_NE(window, 0u) << "the window never got the keys";
  const xcb_window_t requester = viewer.open_requester();
  ASSERT_NE(requester, 0u) << "no requester with the keys";
  ASSERT_TRUE(viewer.save_over(requester, target));
  const std::string reason_line = target + ": File too large";
  ASSERT_TRUE(eventually([&] { return !lines_containing(run.error_output(), target).empty(); }))
      << "no line about the save; the program " << (running(run.pid()) ? "runs" : "ended");

  EXPECT_TRUE(running(run.pid())) << "the failed save ended the program";
  EXPECT_TRUE(read_bytes(target) == "an earlier picture") << "the old file was replaced";
  EXPECT_EQ(folder.temporary_files(), std::vector<std::string>{});
  // The window tells it too, until the notice is dismissed; closing the window meanwhile takes
  // effect after that.
  xcb_window_t notice = 0;
  ASSERT_TRUE(eventually([&] { return (notice = viewer.x().find_window(notice_title)) != 0; }))
      << "no notice of the failed save";
  viewer.x().send_delete_window(window);
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(running(run.pid())) << "the close request did not wait for the notice";
  if (!viewer.x().has_focus(notice)) {
    ASSERT_TRUE(viewer.xdotool({"windowfocus", "--sync", std::to_string(notice)}));
  }
  ASSERT_TRUE(viewer.xdotool({"key", "Return"}));
  EXPECT_EQ(run.wait(10s), 0) << run.error_output();
  EXPECT_EQ(lines_containing(run.error_output(), target), std::vector<std::string>{reason_line});
}

// ---------------------------------------------------------------------------------------------
// The close gadget while the requester is open: held until the requester closes.

TEST(signal_program_close, a_close_request_made_while_the_requester_is_open_takes_effect_after) {
  default_actions();
  const scratch_folder folder;
  program_on_x viewer(folder);
  ASSERT_TRUE(viewer.server_ok()) << "Xvfb did not start";
  child_process& run = viewer.start({sample, "width", "160", "height", "120"});
  const xcb_window_t window = viewer.window_with_keys();
  ASSERT_NE(window, 0u) << "the window never got the keys";
  ASSERT_NE(viewer.open_requester(), 0u) << "no requester with the keys";

  viewer.x().send_delete_window(window);
  // The requester stays, and so does the program, until the user is done with it.
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(running(run.pid())) << "the close request did not wait for the requester";
  EXPECT_NE(viewer.x().find_window(requester_title), 0u);

  ASSERT_TRUE(viewer.xdotool({"key", "Escape"}));
  EXPECT_EQ(run.wait(10s), 0);
  EXPECT_EQ(run.output(), "");
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------------------------
// Breaks at random moments, many of them, several programs at a time: each worker has an X
// server of its own and runs its trials one after another.

// Workers running side by side, each with its own Xvfb and a program at a time; how many trials
// each test makes; and how long into its keys a trial waits at most before the signal. A
// sanitizer build does everything several times slower, so it makes fewer trials, two at a time,
// and waits longer (its requester takes that long to open).
#if defined(__SANITIZE_ADDRESS__)
constexpr int parallel_workers = 2;
constexpr int trial_count = 30;
constexpr int start_up_count = 80;
constexpr int latest_signal_ms = 2000;
// Beside the stop limit: closing the requester and the question over it, and the teardown after
// them, take a sanitizer build up to two seconds on a loaded machine (a plain build 0.1 s).
constexpr auto trial_stop_limit = 2500ms;
#else
constexpr auto trial_stop_limit = stop_limit;
constexpr int parallel_workers = 3;
constexpr int trial_count = 200;
constexpr int start_up_count = 200;
constexpr int latest_signal_ms = 500;
#endif

// The results of one trial, for the report.
struct trial {
  std::string what;  // how the trial was set up, to repeat it
  int status = 0;
  std::chrono::milliseconds took{0};
  std::string output;
  std::string error_output;
  bool requester_open = false;  // when the signal was sent
};

// Runs count trials, split among parallel_workers threads; run(worker, index, server) makes
// trial number index on the worker's server.
std::vector<trial> run_trials(
    int count, const std::function<trial(int worker, int index, const std::string& display)>& run) {
  std::vector<trial> results(static_cast<std::size_t>(count));
  std::vector<std::thread> workers;
  for (int w = 0; w < parallel_workers; ++w) {
    workers.emplace_back([&, w] {
      const xvfb server;
      for (int i = w; i < count; i += parallel_workers) {
        trial& result = results[static_cast<std::size_t>(i)];
        if (!server.display().empty()) {
          result = run(w, i, server.display());
        } else {
          result.what = "no Xvfb";
          result.status = -1;
        }
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  return results;
}

// Every trial ended with status 0 within limit; prints the median and the worst time.
void expect_quick_clean_ends(const std::vector<trial>& results, std::chrono::milliseconds limit) {
  std::vector<std::chrono::milliseconds> times;
  for (const trial& t : results) {
    times.push_back(t.took);
    EXPECT_EQ(t.status, 0) << t.what << "\n" << t.error_output;
    EXPECT_LE(t.took, limit) << t.what;
    EXPECT_EQ(t.output, "") << t.what;
  }
  std::sort(times.begin(), times.end());
  if (times.empty()) return;
  std::printf("%zu breaks: median %lld ms, worst %lld ms (limit %lld ms)\n", times.size(),
              static_cast<long long>(times[times.size() / 2].count()),
              static_cast<long long>(times.back().count()), static_cast<long long>(limit.count()));
}

// Fixed, so that a failure can be run again; printed with every run.
constexpr std::uint32_t trial_seed = 20261221;

// The first milliseconds: the moment the handlers are in place, the opening of the display
// (which Qt must not take for a missing display, and abort), the window's building.
TEST(signal_program_start, a_break_at_many_moments_of_the_first_milliseconds_ends_it_quietly) {
  default_actions();
  // A sanitizer build takes several times longer to reach its display.
#if defined(__SANITIZE_ADDRESS__)
  constexpr int span_us = 300'000;
#else
  constexpr int span_us = 50'000;
#endif
  constexpr int count = start_up_count;
  const auto results = run_trials(count, [](int, int index, const std::string& display) {
    const stop_signal& sent = stop_signals[index % 3];
    const auto delay = std::chrono::microseconds(span_us * index / count);
    trial t;
    t.what = std::string(sent.name) + " " + std::to_string(delay.count()) +
             " us after the handlers were in place";
    child_process run(program, {program, sample}, child_environment(display),
                      child_process::standard_output::captured,
                      child_process::standard_error::captured);
    // Looked at each millisecond: a closer look would keep a processor busy for each worker.
    if (!eventually([&] { return executable(run.pid()) == program && catches(run.pid(), SIGINT); },
                    20s, 1ms)) {
      t.status = -1;
      t.what += ": the program never caught SIGINT";
      return t;
    }
    std::this_thread::sleep_for(delay);
    const ending end = stop(run, sent.number);
    t.status = end.status;
    t.took = end.took;
    t.output = run.output();
    t.error_output = run.error_output();
    return t;
  });
  expect_quick_clean_ends(results, stop_limit);
  for (const trial& t : results) {
    // The display was there: no line says otherwise. A load that the break ended says so.
    for (const std::string& line : lines_containing(t.error_output, "display"))
      ADD_FAILURE() << t.what << ": " << line;
    for (const std::string& line : lines_containing(t.error_output, "interrupted"))
      EXPECT_EQ(line, std::string("interrupted while reading ") + sample) << t.what;
  }
}

// The program copied into a folder of its own, which is then the requester's first folder: the
// saves that random keys confirm land there.
std::string program_copy(const scratch_folder& folder) {
  const std::string copy = folder.file("glowpeek");
  fs::copy_file(program, copy);
  fs::permissions(copy, fs::perms::owner_all);
  return copy;
}

// The keys of the random scripts, and what the requester is given to type: a name in its folder
// (the program's), one in a folder that does not exist there, and a name that exists once a save
// has gone through. Always a file's name, so the requester never moves out of the folder.
const char* const script_keys[] = {"Left", "Right", "Up", "Down",   "z",      "x", "c",
                                   "v",    "space", "s",  "Escape", "Return", "y", "n"};
const char* const script_names[] = {"ab", "ab", "missing/view.png", "missing/view.png",
                                    "saved.png"};
// Every key that a script presses: one that a killed script leaves down would go on repeating
// into the next trial's program.
const char* const script_key_set[] = {"Left",  "Right",  "Up", "Down", "space", "Escape", "Return",
                                      "slash", "period", "a",  "b",    "c",     "d",      "e",
                                      "g",     "i",      "m",  "n",    "p",     "s",      "v",
                                      "w",     "x",      "y",  "z"};

// One step of a random script for xdotool, and the pause after it.
std::vector<std::string> random_action(std::mt19937& random) {
  std::vector<std::string> action;
  const std::uint32_t pick = random() % (std::size(script_keys) + std::size(script_names));
  if (pick < std::size(script_keys))
    action = {"key", script_keys[pick]};
  else
    action = {"type", "--delay", "2", script_names[pick - std::size(script_keys)]};
  action.insert(action.end(), {"sleep", std::to_string((random() % 60) / 1000.0)});
  return action;
}

TEST(signal_program_trials, breaks_at_random_moments_among_keys_and_requesters_end_it_at_once) {
  default_actions();
  std::printf("seed %u\n", trial_seed);
  // Copied before any worker starts: a child forked while a copy is being written would inherit
  // the open file, and the copy could not be run while that child lives.
  std::vector<std::unique_ptr<scratch_folder>> folders;
  std::vector<std::string> copies;
  for (int w = 0; w < parallel_workers; ++w) {
    folders.push_back(std::make_unique<scratch_folder>());
    copies.push_back(program_copy(*folders.back()));
  }
  constexpr int count = trial_count;
  const auto results = run_trials(count, [&](int worker, int index, const std::string& display) {
    std::mt19937 random(trial_seed + static_cast<std::uint32_t>(index));
    const stop_signal& sent = stop_signals[random() % 3];
    trial t;
    t.what = "trial " + std::to_string(index) + " (" + sent.name + ")";
    const scratch_folder& folder = *folders[static_cast<std::size_t>(worker)];
    const std::string& copy = copies[static_cast<std::size_t>(worker)];
    const std::vector<std::string> environment =
        child_environment(display, {"XDG_CONFIG_HOME=" + folder.file("settings")});
    child_process run(copy, {copy, sample, "width", "160", "height", "120"}, environment,
                      child_process::standard_output::captured,
                      child_process::standard_error::captured);
    x_connection x(display);
    xcb_window_t window = 0;
    if (!eventually([&] {
          if (window == 0) window = x.find_window(program_title(sample).c_str());
          return window != 0 && x.has_focus(window);
        })) {
      t.status = -1;
      t.what += ": the window never got the keys (window " + std::to_string(window) +
                ", requesters " + std::to_string(x.find_windows(requester_title).size()) +
                ", program " + (running(run.pid()) ? "running" : "ended") + ")";
      return t;
    }
    std::vector<std::string> script = {"xdotool"};
    for (int step = 0; step < latest_signal_ms / 25; ++step) {
      const std::vector<std::string> action = random_action(random);
      script.insert(script.end(), action.begin(), action.end());
    }
    const auto delay = std::chrono::milliseconds(random() % latest_signal_ms);
    t.what += ", " + std::to_string(delay.count()) + " ms into:";
    for (std::size_t i = 1; i < script.size(); ++i) t.what += " " + script[i];
    std::optional<child_process> keys(std::in_place, "xdotool", script, environment);
    std::this_thread::sleep_for(delay);
    t.requester_open = x.find_window(requester_title) != 0;
    const ending end = stop(run, sent.number);
    keys.reset();
    std::vector<std::string> release = {"xdotool", "keyup"};
    release.insert(release.end(), std::begin(script_key_set), std::end(script_key_set));
    child_process("xdotool", release, environment).wait(10s);
    t.status = end.status;
    t.took = end.took;
    t.output = run.output();
    t.error_output = run.error_output();
    if (!folder.temporary_files().empty()) t.what += ": a temporary file was left";
    return t;
  });
  expect_quick_clean_ends(results, trial_stop_limit);
  const auto with_requester = std::count_if(results.begin(), results.end(),
                                            [](const trial& t) { return t.requester_open; });
  std::printf("%lld of them with a requester open\n", static_cast<long long>(with_requester));
  for (const trial& t : results)
    EXPECT_EQ(t.what.find("temporary file was left"), std::string::npos) << t.what;
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------------------------
// A render step of a large view, with keys queued behind it: the step stops between two bands
// of rows, the keys are dropped, and nothing is drawn any more.

// The first two of the CPUs that the test may run on, for taskset: held to them, as on a small
// machine, the program takes long enough over each step of a large view for a break to land in
// one.
std::vector<std::string> on_two_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::string cpus;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    for (int cpu = 0, found = 0; cpu < CPU_SETSIZE && found < 2; ++cpu) {
      if (!CPU_ISSET(cpu, &set)) continue;
      cpus += (found++ == 0 ? "" : ",") + std::to_string(cpu);
    }
  }
  return {"taskset", "-c", cpus.empty() ? "0" : cpus};
}

// The processor time a process has used so far, all of its threads together.
double cpu_seconds(pid_t pid) {
  const std::string stat = read_bytes("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0.0;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  double ticks = 0.0;
  // utime and stime are the 12th and 13th fields after the name.
  for (int i = 1; i <= 13 && fields >> field; ++i)
    if (i >= 12) ticks += std::strtod(field.c_str(), nullptr);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

TEST(signal_program_render, a_break_during_a_step_of_a_large_view_with_keys_queued_ends_it) {
  default_actions();
  std::vector<std::chrono::milliseconds> times;
  for (int round = 0; round < 6; ++round) {
    const stop_signal& sent = stop_signals[round % 3];
    SCOPED_TRACE(std::string("round ") + std::to_string(round) + ", " + sent.name);
    const scratch_folder folder;
    program_on_x viewer(folder);
    ASSERT_TRUE(viewer.server_ok()) << "Xvfb did not start";
    // 8192 x 4096 pixels of the light probe: each step traces 32 million rays.
    child_process& run = viewer.start({sample, "width", "8192", "height", "4096"}, on_two_cpus());
    ASSERT_NE(viewer.window_with_keys(), 0u) << "the window never got the keys";
    // Far more turns than the program can render, queued while each step runs.
    std::vector<std::string> flood = {"xdotool", "key", "--delay", "1"};
    for (int i = 0; i < 400; ++i) flood.push_back(i % 2 == 0 ? "Left" : "Up");
    const double cpu_before = cpu_seconds(run.pid());
    child_process keys("xdotool", flood, viewer.environment());
    std::this_thread::sleep_for(std::chrono::milliseconds(400 + 37 * round));
    // Rendering: an idle program uses next to no processor time. A loaded machine may give it
    // little of its two processors, so the test waits for some.
    ASSERT_TRUE(eventually([&] { return cpu_seconds(run.pid()) - cpu_before > 0.2; }, 10s, 10ms))
        << "no render step was running";

    const ending end = stop(run, sent.number);
    EXPECT_EQ(end.status, 0);
    // A sanitizer build's teardown of a view this large (its 128 MiB buffer released and the
    // leak check's scan at exit) takes it past the plain stop limit, as the trials' does.
    EXPECT_LE(end.took, trial_stop_limit);
    EXPECT_EQ(run.output(), "");
    times.push_back(end.took);
  }
  std::sort(times.begin(), times.end());
  std::printf("%zu breaks during render steps: median %lld ms, worst %lld ms (limit %lld ms)\n",
              times.size(), static_cast<long long>(times[times.size() / 2].count()),
              static_cast<long long>(times.back().count()),
              static_cast<long long>(trial_stop_limit.count()));
}

}  // namespace
