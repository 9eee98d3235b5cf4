// The standard error of the test's own process, kept in a temporary file while the object lives,
// so that a test reads back what the code under test wrote there.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

class captured_error_output {
 public:
  // The process aborts when the capture cannot be set up: a test could not tell anything then.
  captured_error_output();
  ~captured_error_output();
  captured_error_output(const captured_error_output&) = delete;
  captured_error_output& operator=(const captured_error_output&) = delete;

  // What was written so far.
  std::string text() const;
  // The same, line by line, without the newlines.
  std::vector<std::string> lines() const;

 private:
  std::FILE* file_;
  int saved_;
};
