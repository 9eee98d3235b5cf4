// openbox as a child process, ready once the root window names a supporting window: the
// property that a manager sets after it has taken the screen.
#include "tests/support/window_manager.h"

#include <chrono>

#include "tests/support/child_environment.h"
#include "tests/support/eventually.h"
#include "tests/support/x_connection.h"

window_manager::window_manager(const std::string& display) {
  // No session manager to register with; its own settings folder, fresh for the test.
  process_.emplace("openbox", std::vector<std::string>{"openbox", "--sm-disable"},
                   child_environment(display));
  x_connection x(display);
  if (!x.ok()) return;
  const xcb_atom_t check = x.atom("_NET_SUPPORTING_WM_CHECK");
  ok_ = eventually([&] { return !x.text_property(x.root(), check).empty(); },
                   std::chrono::seconds(20));
}
