// A private X server for one test: Xvfb on a display of its own choosing, so that tests can run
// side by side.
#pragma once

#include <sys/types.h>

#include <string>

// Xvfb with one screen (by default 1280x1024 of 24 bits), accepting clients once constructed
// and gone with the object.
class xvfb {
 public:
  explicit xvfb(const std::string& screen = "1280x1024x24");
  ~xvfb();
  xvfb(const xvfb&) = delete;
  xvfb& operator=(const xvfb&) = delete;

  // The DISPLAY value of the server, such as ":3"; empty when it did not start.
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};
