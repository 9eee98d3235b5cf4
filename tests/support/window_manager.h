// A window manager for one test: openbox on the test's X server, so that the program's window is
// framed, maximised and made full-screen as on a desktop.
#pragma once

#include <string>
#include <vector>

#include "tests/support/child_process.h"

// openbox on display, with a configuration folder of its own, running once constructed (it
// has claimed the screen) and gone with the object.
class window_manager {
 public:
  explicit window_manager(const std::string& display);
  window_manager(const window_manager&) = delete;
  window_manager& operator=(const window_manager&) = delete;

  // Whether it runs and manages the screen.
  bool running() const { return running_; }

 private:
  std::vector<std::string> environment_;
  child_process process_;
  bool running_ = false;
};
