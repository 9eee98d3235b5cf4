// A Wayland compositor for one test: weston on its headless backend with its pixman renderer,
// which draws the clients into memory, and its screenshot protocol (weston-screenshooter) to
// read what it drew.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/scratch_folder.h"

// weston on a screen of width x height with a socket and a runtime folder of its own, accepting
// clients once constructed and gone with the object.
class weston {
 public:
  weston(int width, int height);
  weston(const weston&) = delete;
  weston& operator=(const weston&) = delete;

  // Whether it runs and accepts clients.
  bool running() const { return running_; }

  // What a client needs to find it: XDG_RUNTIME_DIR and WAYLAND_DISPLAY.
  std::vector<std::string> client_environment() const;

  // The whole screen as 0xRRGGBB values, row by row, through weston-screenshooter; empty when
  // no screenshot came.
  std::vector<std::uint32_t> screenshot(int* width, int* height);

 private:
  scratch_folder runtime_;
  scratch_folder shots_;
  std::string socket_;
  std::unique_ptr<child_process> process_;
  bool running_ = false;
};
