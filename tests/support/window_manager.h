// A window manager on a test's X server (openbox, from the openbox package), for the tests that
// run the program as on a desktop: its windows framed, placed and given the keys by the manager.
#pragma once

#include <optional>
#include <string>

#include "tests/support/child_process.h"

class window_manager {
 public:
  // Starts openbox on display and waits until it manages the screen.
  explicit window_manager(const std::string& display);
  ~window_manager() = default;
  window_manager(const window_manager&) = delete;
  window_manager& operator=(const window_manager&) = delete;

  // Whether the manager runs and has taken the screen.
  bool ok() const { return ok_; }

 private:
  std::optional<child_process> process_;
  bool ok_ = false;
};
