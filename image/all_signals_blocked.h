// Every signal blocked in the calling thread for the object's lifetime, the thread's own mask put
// back on every way out: threads started meanwhile inherit the full mask and leave Ctrl-C and its
// kin to the main thread.
#pragma once

#include <pthread.h>
#include <signal.h>

class all_signals_blocked {
 public:
  all_signals_blocked() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous_);
  }
  ~all_signals_blocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  all_signals_blocked(const all_signals_blocked&) = delete;
  all_signals_blocked& operator=(const all_signals_blocked&) = delete;

 private:
  sigset_t previous_;
};
