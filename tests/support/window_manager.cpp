/*
 * Starts openbox on the given display, then waits up to 20 seconds for the root window to carry
 * the check property. Each try opens a connection of its own, so nothing is kept between tries.
 */
#include "tests/support/window_manager.h"

#include <xcb/xcb.h>

#include <chrono>

#include "tests/support/child_environment.h"
#include "tests/support/eventually.h"
#include "tests/support/x_connection.h"

namespace {

// A window manager that follows the desktop's conventions names its check window on the root.
bool screen_managed(const std::string& display) {
  x_connection x(display);
  if (!x.ok()) return false;
  const xcb_window_t root = x.root();
  // The value is a window id, not text; it only matters that there is one.
  return !x.text_property(root, x.atom("_NET_SUPPORTING_WM_CHECK")).empty();
}

}  // namespace

window_manager::window_manager(const std::string& display)
    : environment_(child_environment(display)),
      process_("openbox", {"openbox", "--sm-disable"}, environment_, child_process::standard_output::captured,
               child_process::standard_error::captured) {
  running_ = process_.pid() > 0 &&
             eventually([&] { return screen_managed(display); }, std::chrono::seconds(20));
}
