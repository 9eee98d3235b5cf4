// Children by fork and execvpe, waited for with a deadline so that a hung program fails its test
// instead of the whole run.
#include "tests/app/child_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

// Builds a child's environment without the inherited display settings, starts a program with it
// and reports how it ended. child_environment makes the strings that the constructor passes to
// execvpe after the fork; pid_, exited_ and output_fd_ then carry the state between the methods.
// wait reaps the child and sets exited_, which tells the destructor whether there is still a child
// to kill.
extern char** environ;

namespace {

// The '=' must follow the name directly, so DISPLAY matches DISPLAY=:0 but not DISPLAY_X=1.
bool has_name(const std::string& entry, const std::string& name) {
  return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
         entry[name.size()] == '=';
}

}  // namespace

std::vector<std::string> child_environment(const std::optional<std::string>& display,
                                           const std::vector<std::string>& overrides) {
  std::vector<std::string> removed{"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                                   "XDG_SESSION_TYPE"};
  // An overridden name is dropped from the inherited entries too, so A=2 replaces A=1 instead of
  // standing beside it.
  for (const std::string& o : overrides) removed.push_back(o.substr(0, o.find('=')));
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string e = *entry;
    bool keep = true;
    for (const std::string& name : removed) keep = keep && !has_name(e, name);
    if (keep) environment.push_back(e);
  }
  if (display) environment.push_back("DISPLAY=" + *display);
  environment.insert(environment.end(), overrides.begin(), overrides.end());
  return environment;
}

child_process::child_process(const std::string& file, const std::vector<std::string>& argv,
                             const std::vector<std::string>& environment, standard_output out) {
  std::vector<std::string> argv_strings = argv, environment_strings = environment;
  std::vector<char*> argv_pointers, envp;
  for (std::string& a : argv_strings) argv_pointers.push_back(a.data());
  argv_pointers.push_back(nullptr);
  for (std::string& e : environment_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  int pipe_ends[2] = {-1, -1};
  if (out == standard_output::captured && pipe(pipe_ends) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    if (out == standard_output::captured) {
      dup2(pipe_ends[1], STDOUT_FILENO);
      close(pipe_ends[0]);
      close(pipe_ends[1]);
    }
    execvpe(file.c_str(), argv_pointers.data(), envp.data());
    // Reached only when execvpe fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent, and wait then returns 127.
    _exit(127);
  }
  if (out == standard_output::captured) {
    // While the parent held this write end, read in output would never see the end of file.
    close(pipe_ends[1]);
    output_fd_ = pipe_ends[0];
  }
}

child_process::~child_process() {
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (output_fd_ >= 0) close(output_fd_);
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
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      exited_ = true;
      return -1000;
    }
    std::this_thread::sleep_for(10ms);
  }
  exited_ = true;
  // Exit code 3 gives 3 and death by SIGKILL (9) gives -2009, so neither is mistaken for the -1000
  // of a missed deadline.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -2000 - WTERMSIG(status);
}

// Reads until every write end is closed, so it belongs after wait; a second call finds nothing
// left.
std::string child_process::output() {
  std::string text;
  if (output_fd_ < 0) return text;
  char chunk[4096];
  ssize_t count;
  while ((count = read(output_fd_, chunk, sizeof chunk)) > 0) text.append(chunk, count);
  return text;
}
