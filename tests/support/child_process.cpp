// Children by fork and execvpe, waited for with a deadline so that a hung program fails its test
// instead of the whole run.
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace {

// Appends what fd holds now, without waiting for more; at its end or when it is empty for now.
void read_available(int fd, std::string& text) {
  if (fd < 0) return;
  char chunk[4096];
  ssize_t count;
  while ((count = read(fd, chunk, sizeof chunk)) > 0) {
    text.append(chunk, static_cast<std::size_t>(count));
  }
}

// A pipe whose read end does not block the test, or {-1, -1} when it is not wanted.
bool open_pipe(bool wanted, int ends[2]) {
  ends[0] = ends[1] = -1;
  if (!wanted) return true;
  if (pipe(ends) != 0) return false;
  fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
  return true;
}

}  // namespace

child_process::child_process(const std::string& file, const std::vector<std::string>& argv,
                             const std::vector<std::string>& environment, standard_output out,
                             standard_error err) {
  std::vector<std::string> argv_strings = argv, environment_strings = environment;
  std::vector<char*> argv_pointers, envp;
  for (std::string& a : argv_strings) argv_pointers.push_back(a.data());
  argv_pointers.push_back(nullptr);
  for (std::string& e : environment_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  int output_ends[2];
  int error_ends[2];
  if (!open_pipe(out == standard_output::captured, output_ends)) return;
  if (!open_pipe(err == standard_error::captured, error_ends)) {
    if (output_ends[0] >= 0) close(output_ends[0]);
    if (output_ends[1] >= 0) close(output_ends[1]);
    return;
  }
  pid_ = fork();
  if (pid_ == 0) {
    auto connect = [](int ends[2], int target) {
      if (ends[1] < 0) return;
      dup2(ends[1], target);
      close(ends[0]);
      close(ends[1]);
    };
    connect(output_ends, STDOUT_FILENO);
    connect(error_ends, STDERR_FILENO);
    execvpe(file.c_str(), argv_pointers.data(), envp.data());
    _exit(127);
  }
  for (int* ends : {output_ends, error_ends}) {
    if (ends[1] >= 0) close(ends[1]);
  }
  output_fd_ = output_ends[0];
  error_fd_ = error_ends[0];
}

child_process::~child_process() {
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (output_fd_ >= 0) close(output_fd_);
  if (error_fd_ >= 0) close(error_fd_);
}

void child_process::signal(int number) {
  if (pid_ > 0) kill(pid_, number);
}

int child_process::wait(std::chrono::milliseconds limit) {
  using namespace std::chrono_literals;
  // Without a child, waitpid(-1) would reap any other child of the test, Xvfb among them.
  if (pid_ <= 0) return -1000;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) != pid_) {
    drain();
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      exited_ = true;
      return -1000;
    }
    std::this_thread::sleep_for(10ms);
  }
  exited_ = true;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -2000 - WTERMSIG(status);
}

void child_process::drain() {
  read_available(output_fd_, output_text_);
  read_available(error_fd_, error_text_);
}

std::string child_process::output() {
  drain();
  return output_text_;
}

std::string child_process::error_output() {
  drain();
  return error_text_;
}
