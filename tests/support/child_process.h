// A program that a test runs as a child process: the glowpeek binary, or a tool such as xdotool.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

// A running child, killed with the object unless it was waited for.
class child_process {
 public:
  enum class standard_output { inherited, captured };
  enum class standard_error { inherited, captured };

  // Runs file (looked up in PATH when it has no slash) with argv, which holds the program's
  // name too when there is to be one, and environment. A captured standard output is kept on a
  // pipe for output(), a captured standard error on another for error_output().
  child_process(const std::string& file, const std::vector<std::string>& argv,
                const std::vector<std::string>& environment,
                standard_output out = standard_output::inherited,
                standard_error err = standard_error::inherited);
  ~child_process();
  child_process(const child_process&) = delete;
  child_process& operator=(const child_process&) = delete;

  void signal(int number);

  // The child's process id; -1 when it did not start.
  pid_t pid() const { return pid_; }

  // The exit status, or -1000 when the process did not start or did not end in time (it is
  // killed then) and -2000 - n when signal n ended it.
  int wait(std::chrono::milliseconds limit = std::chrono::seconds(20));

  // Everything written to a captured standard output or standard error; call after wait.
  std::string output();
  std::string error_output();

 private:
  // Moves what the pipes hold now into the texts, so that a child that writes more than a pipe
  // holds is not blocked while wait polls it.
  void drain();

  pid_t pid_ = -1;
  int output_fd_ = -1;
  int error_fd_ = -1;
  std::string output_text_;
  std::string error_text_;
  bool exited_ = false;
};
