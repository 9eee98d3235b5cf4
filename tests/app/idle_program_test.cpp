// The whole program at rest under a private Xvfb: no processor time while nothing is pressed, no
// render step while its window is off the screen (the keys of then shown once it is back), and a
// held key whose repeats come faster than the steps stops the view at once when it is let go.
// Processor time is the program's user and system time from /proc, in clock ticks.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <iterator>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_environment.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/program_title.h"
#include "tests/support/straight_view.h"
#include "tests/support/view_pixels.h"
#include "tests/support/x_connection.h"
#include "tests/support/xvfb.h"

namespace {

using namespace std::chrono_literals;

const char* const program = GLOWPEEK_BINARY;
const char* const sample = GLOWPEEK_SAMPLE;

// A view whose step costs many ticks on any number of cores: each one the program took shows.
constexpr int view_width = 1600, view_height = 1000;

// Ticks of processor time that the process has used; -1 when /proc does not say.
long cpu_ticks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // Fields after the command's name in parentheses, which may hold spaces.
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  long utime = -1, stime = -1;
  // State is field 3; utime and stime are fields 14 and 15.
  for (int number = 3; number <= 15 && fields >> field; ++number) {
    if (number == 14) utime = std::stol(field);
    if (number == 15) stime = std::stol(field);
  }
  return utime < 0 || stime < 0 ? -1 : utime + stime;
}

// Ticks used over the next period.
long ticks_over(pid_t pid, std::chrono::milliseconds period) {
  const long before = cpu_ticks(pid);
  std::this_thread::sleep_for(period);
  return cpu_ticks(pid) - before;
}

// Ticks of one tick's worth of scheduling and clock noise, and of what Qt does on the way.
constexpr long idle_ticks = 2;

class idle_program : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    shown = displayed_picture(sample);
    ASSERT_GT(shown.width, 0) << "the loader gave no picture";
  }

  bool xdotool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "xdotool");
    return child_process("xdotool", arguments, environment).wait(10s) == 0;
  }

  // Whether the window shows view now.
  bool shows(x_connection& x, xcb_window_t window, const std::vector<std::uint32_t>& view) {
    int width = 0, height = 0;
    const std::vector<std::uint32_t> shot = x.screenshot(window, &width, &height);
    return find_view(shot, width, height, view, view_width, view_height).has_value();
  }

  xvfb server{"1700x1150x24"};
  std::vector<std::string> environment = child_environment(server.display());
  straight_picture shown;
};

TEST_F(idle_program, takes_no_time_at_rest_and_renders_nothing_while_its_window_is_unmapped) {
  straight_camera camera;
  const std::vector<std::uint32_t> start = straight_view(shown, camera, view_width, view_height);
  for (int i = 0; i < 3; ++i) camera.yaw = camera.yaw + 5.0f;
  const std::vector<std::uint32_t> turned = straight_view(shown, camera, view_width, view_height);

  child_process run(program,
                    {program, sample, "width", std::to_string(view_width), "height",
                     std::to_string(view_height)},
                    environment);
  x_connection x(server.display());
  xcb_window_t window = 0;
  ASSERT_TRUE(eventually([&] { return (window = x.find_window(program_title(sample).c_str())) != 0; }));
  ASSERT_TRUE(eventually([&] { return shows(x, window, start); })) << "no start view";
  // What a step costs here, for the comparisons below: a press and its step.
  ASSERT_TRUE(xdotool({"key", "Left"}));
  ASSERT_TRUE(xdotool({"key", "Right"}));
  ASSERT_TRUE(eventually([&] { return shows(x, window, start); })) << "no view after two keys";
  std::this_thread::sleep_for(300ms);

  EXPECT_LE(ticks_over(run.pid(), 1000ms), idle_ticks) << "busy with nothing pressed";

  // Unmapped, the window gets three presses sent to it: input, but no step.
  const std::string id = std::to_string(window);
  ASSERT_TRUE(xdotool({"windowunmap", "--sync", id}));
  std::this_thread::sleep_for(300ms);
  const long before = cpu_ticks(run.pid());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(xdotool({"key", "--window", id, "Left"}));
  std::this_thread::sleep_for(700ms);
  EXPECT_LE(cpu_ticks(run.pid()) - before, idle_ticks) << "a render step ran while unmapped";

  // Mapped again, the first frame is the view after all three.
  ASSERT_TRUE(xdotool({"windowmap", "--sync", id}));
  EXPECT_TRUE(eventually([&] { return shows(x, window, turned); }))
      << "the view after the keys sent while unmapped does not show";
  std::this_thread::sleep_for(300ms);
  EXPECT_LE(ticks_over(run.pid(), 1000ms), idle_ticks) << "busy again once mapped";
  run.signal(SIGTERM);
  EXPECT_EQ(run.wait(20s), 0);
}

// The server repeats a held key every 10 ms, far faster than a step of this view on a loaded
// machine or under the sanitizers. Once the key is let go at most one more step runs: the
// program is at rest by the time two steps could have passed.
TEST_F(idle_program, a_held_key_whose_repeats_outrun_the_steps_stops_the_view_when_let_go) {
  child_process run(program,
                    {program, sample, "width", std::to_string(view_width), "height",
                     std::to_string(view_height)},
                    environment);
  x_connection x(server.display());
  xcb_window_t window = 0;
  ASSERT_TRUE(eventually([&] { return (window = x.find_window(program_title(sample).c_str())) != 0; }));
  ASSERT_TRUE(eventually([&] { return x.has_focus(window); })) << "no keys";
  ASSERT_TRUE(xdotool({"key", "Left"}));
  std::this_thread::sleep_for(500ms);
  // What steps cost here, over three single presses: queued repeats, a few hundred steps,
  // must stand out from rest, at most idle_ticks in a second.
  const long before = cpu_ticks(run.pid());
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(xdotool({"key", "Left"}));
    std::this_thread::sleep_for(500ms);
  }
  ASSERT_GT(cpu_ticks(run.pid()) - before, idle_ticks) << "steps too cheap to be seen";

  ASSERT_EQ(child_process("xset", {"xset", "r", "rate", "100", "100"}, environment).wait(10s), 0);
  ASSERT_TRUE(xdotool({"keydown", "Left"}));
  std::this_thread::sleep_for(3000ms);
  ASSERT_TRUE(xdotool({"keyup", "Left"}));
  // Some 300 repeats queued behind the steps would keep the program busy for many seconds. On a
  // loaded machine the step under way at the release, and the X server's own backlog, can take
  // most of a second more: the program gets a second chance to come to rest.
  std::this_thread::sleep_for(1000ms);
  long after_release = ticks_over(run.pid(), 1000ms);
  if (after_release > idle_ticks) after_release = ticks_over(run.pid(), 1000ms);
  EXPECT_LE(after_release, idle_ticks) << "still stepping two seconds after the release";
  run.signal(SIGTERM);
  EXPECT_EQ(run.wait(20s), 0);
}

}  // namespace
