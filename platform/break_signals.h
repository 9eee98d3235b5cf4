// How Unix signals become the task's break signals, as the platform layer sees it.
//
// SIGINT, SIGTERM and SIGHUP deliver Ctrl-C, SIGUSR1 delivers Ctrl-F; SIGPIPE and SIGXFSZ are
// ignored, so that a write into a closed pipe or past the file-size limit fails with an error
// instead of ending the process. The Ctrl-C signals are handled without SA_RESTART: a blocking
// open or read (a FIFO without a writer, a terminal) returns EINTR and its caller can ask
// whether a break is pending (SetSignal(0, 0) & SIGBREAKF_CTRL_C) and give up.
#pragma once

#include <signal.h>

#include <functional>

class QObject;

// Installs the handlers and the pipe behind them; later calls do nothing. The start-up code runs
// it before anything else in the process (the C runtime's pre-initialisation), and exec.library
// on first use, for programs without that start-up code such as the tests.
void start_break_signals();

// Runs action on the Qt side, from whatever event loop runs on the main thread (a modal
// dialog's too), each time a Ctrl-C break has arrived; the break stays pending for the next
// Wait. The connection ends with context.
void watch_for_break(QObject* context, std::function<void()> action);

// Whether a Ctrl-C break has arrived that no Wait or SetSignal has taken yet. Unlike SetSignal it
// reads only a lock-free flag that the handler sets, so any thread may ask, as often as it likes
// (the render step's workers between their bands).
bool break_signal_arrived();

// Holds the break signals (and the signal that nudges the main thread) back from the calling
// thread while it lives, so that no system call it makes meanwhile returns EINTR: for library code
// that takes an interrupted call for a failure, such as the connection to the display. Threads
// started meanwhile inherit the held mask, and never take a break signal from the main thread.
// A break that came meanwhile is delivered as soon as the object goes (or release() is called).
class held_break_signals {
 public:
  held_break_signals();
  ~held_break_signals() { release(); }
  held_break_signals(const held_break_signals&) = delete;
  held_break_signals& operator=(const held_break_signals&) = delete;

  void release();

 private:
  sigset_t previous_;
  bool held_ = false;
};
