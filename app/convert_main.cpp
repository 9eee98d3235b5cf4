// glowpeek-convert: reprojection of environment maps from the command line.
//
// Ctrl-C and its kin (SIGINT, SIGTERM, SIGHUP) only raise a flag, without SA_RESTART so that a
// blocking read returns and asks; the job then stops between rows and leaves no file behind.
// SIGPIPE and SIGXFSZ are ignored, so a write past the file-size limit fails with its reason.
#include <signal.h>

#include <atomic>

#include "app/convert_routine.h"
#include "picture/stop_request.h"

namespace {

std::atomic<bool> stop_signal_arrived{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void on_stop_signal(int) { stop_signal_arrived.store(true, std::memory_order_relaxed); }

bool stop_asked() { return stop_signal_arrived.load(std::memory_order_relaxed); }

}  // namespace

int main(int argc, char** argv) {
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  for (int number : {SIGINT, SIGTERM, SIGHUP}) sigaction(number, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  set_stop_question(stop_asked);
  return run_convert(argc, argv);
}
