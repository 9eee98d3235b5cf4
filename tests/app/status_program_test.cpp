// The status line under the view, in the whole program under a private Xvfb: what it shows
// changes with Z and comes back with X, and the pointer's readout comes with the pointer over the
// view and goes with it, while the view itself stays as it is.
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <utility>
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

// Wide enough for the whole line with the readout; the screen is 1280 pixels wide.
constexpr int view_width = 1000;
constexpr int view_height = 160;

class status_run {
 public:
  explicit status_run(const std::string& display)
      : environment_(child_environment(display, {})),
        process_(program,
                 {program, sample, "width", std::to_string(view_width), "height",
                  std::to_string(view_height)},
                 environment_),
        x_(display) {}

  x_connection& x() { return x_; }

  xcb_window_t window() {
    if (window_ == 0) window_ = x_.find_window(program_title(sample).c_str());
    return window_;
  }

  std::string id() { return std::to_string(window()); }

  bool xdotool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "xdotool");
    return child_process("xdotool", arguments, environment_).wait(10s) == 0;
  }

  // Where the view is shown pixel for pixel now, if it is.
  bool shows(const std::vector<std::uint32_t>& view, std::pair<int, int>* at) {
    if (window() == 0) return false;
    int width = 0, height = 0;
    const std::vector<std::uint32_t> shot = x_.screenshot(window_, &width, &height);
    const auto found = find_view(shot, width, height, view, view_width, view_height);
    if (found) *at = *found;
    return found.has_value();
  }

  // The window's pixels below the view (its frame left out) and as wide as it: the status line.
  std::vector<std::uint32_t> below_view(std::pair<int, int> at) {
    int width = 0, height = 0;
    const std::vector<std::uint32_t> shot = x_.screenshot(window(), &width, &height);
    std::vector<std::uint32_t> region;
    for (int y = at.second + view_height + 2; y < height; ++y)
      for (int x = at.first; x < at.first + view_width && x < width; ++x)
        region.push_back(shot[static_cast<std::size_t>(y) * width + x]);
    return region;
  }

  int close() {
    x_.send_delete_window(window());
    return process_.wait(20s);
  }

 private:
  std::vector<std::string> environment_;
  child_process process_;
  x_connection x_;
  xcb_window_t window_ = 0;
};

// More than one colour: some text is drawn.
bool has_text(const std::vector<std::uint32_t>& region) {
  return std::set<std::uint32_t>(region.begin(), region.end()).size() > 1;
}

TEST(status_program, the_status_line_changes_with_z_and_with_the_pointer_over_the_view) {
  const straight_picture shown = displayed_picture(sample);
  ASSERT_GT(shown.width, 0) << "the loader gave no picture";
  const std::vector<std::uint32_t> start =
      straight_view(shown, straight_camera{}, view_width, view_height);

  xvfb server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  status_run run(server.display());
  std::pair<int, int> at;
  ASSERT_TRUE(eventually([&] { return run.shows(start, &at); })) << "no start view";
  ASSERT_TRUE(eventually([&] { return run.x().has_focus(run.window()); })) << "no keys";
  // The pointer away from the window, in the screen's far corner.
  int wx = 0, wy = 0, ww = 0, wh = 0;
  ASSERT_TRUE(run.x().geometry(run.window(), &wx, &wy, &ww, &wh));
  ASSERT_TRUE(wx + ww < 1279 || wy + wh < 1023) << "the window covers the corner";
  ASSERT_TRUE(run.xdotool({"mousemove", "1279", "1023"}));

  // The line once it has settled: drawn, and the same in two shots a while apart.
  std::vector<std::uint32_t> before;
  ASSERT_TRUE(eventually([&] {
    const std::vector<std::uint32_t> first = run.below_view(at);
    std::this_thread::sleep_for(200ms);
    before = run.below_view(at);
    return has_text(before) && before == first;
  })) << "no status line below the view";

  // Z widens the field of view that the line shows; X brings it back to exactly what it was.
  ASSERT_TRUE(run.xdotool({"key", "z"}));
  EXPECT_TRUE(eventually([&] { return run.below_view(at) != before; })) << "no change after Z";
  ASSERT_TRUE(run.xdotool({"key", "x"}));
  EXPECT_TRUE(eventually([&] { return run.below_view(at) == before; }))
      << "after Z and X the line is not what it was";
  EXPECT_TRUE(run.shows(start, &at)) << "the view moved or changed";

  // The pointer over the middle of the view brings the readout; off the window it goes.
  ASSERT_TRUE(run.xdotool({"mousemove", "--window", run.id(),
                           std::to_string(at.first + view_width / 2),
                           std::to_string(at.second + view_height / 2)}));
  EXPECT_TRUE(eventually([&] { return run.below_view(at) != before; }))
      << "no readout with the pointer over the view";
  EXPECT_TRUE(run.shows(start, &at)) << "the readout changed the view";
  ASSERT_TRUE(run.xdotool({"mousemove", "1279", "1023"}));
  EXPECT_TRUE(eventually([&] { return run.below_view(at) == before; }))
      << "the readout stayed with the pointer off the window";
  EXPECT_EQ(run.close(), 0);
}

}  // namespace
