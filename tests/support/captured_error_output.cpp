// Standard error through a temporary file: the descriptor itself is redirected, so that what
// C++ streams, C stdio and raw writes put there all arrive.
#include "tests/support/captured_error_output.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>

captured_error_output::captured_error_output() : file_(std::tmpfile()), saved_(dup(STDERR_FILENO)) {
  if (file_ == nullptr || saved_ < 0) std::abort();
  std::fflush(stderr);
  dup2(fileno(file_), STDERR_FILENO);
}

captured_error_output::~captured_error_output() {
  std::fflush(stderr);
  dup2(saved_, STDERR_FILENO);
  close(saved_);
  std::fclose(file_);
}

std::string captured_error_output::text() const {
  std::fflush(stderr);
  std::string text;
  char chunk[4096];
  for (ssize_t n; (n = pread(fileno(file_), chunk, sizeof chunk,
                             static_cast<off_t>(text.size()))) > 0;) {
    text.append(chunk, static_cast<std::size_t>(n));
  }
  return text;
}

std::vector<std::string> captured_error_output::lines() const {
  std::vector<std::string> result;
  std::istringstream in(text());
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}
