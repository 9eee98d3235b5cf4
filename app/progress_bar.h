// The converter's progress bar on standard error: shown only when the job has run for a second,
// redrawn at most ten times a second, and ended with a newline so that what follows starts on a
// line of its own. The clock and the sink are given, so that the logic runs under a test's fake
// clock into a string.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

class progress_bar {
 public:
  // seconds: a steady clock in seconds; sink: where the text goes (standard error).
  progress_bar(std::function<double()> seconds, std::function<void(const std::string&)> sink);

  // done of total units finished: the bar is drawn when a second has passed since construction
  // and a tenth of one since it was last drawn; otherwise nothing happens.
  void show(std::int64_t done, std::int64_t total);

  // After the job: a bar that was drawn is drawn once more with done, then the line is ended.
  // A bar never drawn writes nothing. Later calls do nothing.
  void end(std::int64_t done, std::int64_t total);

  // The text of the bar for done of total, without the carriage return before it.
  static std::string line(std::int64_t done, std::int64_t total, double elapsed);

 private:
  void draw(std::int64_t done, std::int64_t total, double now);

  std::function<double()> seconds_;
  std::function<void(const std::string&)> sink_;
  double start_ = 0.0;
  double last_drawn_ = 0.0;
  bool drawn_ = false;
  bool ended_ = false;
};

// Runs job (which returns false when a stop came) while the calling thread draws a bar of the
// progress counter's units against total on standard error, when that is a terminal; otherwise
// just runs it. The job runs on a thread of its own with every signal blocked, so that the break
// signals still reach the calling thread.
bool run_with_progress(const std::function<bool()>& job,
                       const std::atomic<std::int64_t>& progress_counter, std::int64_t total);
