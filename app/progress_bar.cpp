/*
 * Runs a job on a worker thread while the calling thread turns a shared counter into a line of
 * text. The loop wakes about every 100 ms, or when the worker signals, and show decides whether to
 * draw; end follows the join. The bar has no lock because only the calling thread touches it,
 * while the job's result crosses threads under the mutex.
 */
#include "app/progress_bar.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "image/all_signals_blocked.h"

namespace {

constexpr double delay = 1.0;     // seconds before the bar first shows
constexpr double interval = 0.1;  // seconds between two drawings at least
constexpr int bar_width = 40;

}  // namespace

// start_ calls the member seconds_, since the parameter has been moved from; this needs seconds_
// declared before start_.
progress_bar::progress_bar(std::function<double()> seconds,
                           std::function<void(const std::string&)> sink)
    : seconds_(std::move(seconds)), sink_(std::move(sink)), start_(seconds_()) {}

// done is clamped to 0..total, and a total of 0 or less counts as complete. Both figures truncate:
// 3 of 8 gives 15 of 40 marks and 37%, so 100% appears only at the full count.
std::string progress_bar::line(std::int64_t done, std::int64_t total, double elapsed) {
  const double fraction = total <= 0 ? 1.0
                                     : static_cast<double>(done < 0       ? 0
                                                           : done > total ? total
                                                                          : done) /
                                           total;
  const int filled = static_cast<int>(fraction * bar_width);
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.resize(bar_width, '.');
  char text[96];
  std::snprintf(text, sizeof text, "glowpeek-convert [%s] %3d%% %6.1f s", bar.c_str(),
                static_cast<int>(fraction * 100.0), elapsed);
  return text;
}

void progress_bar::draw(std::int64_t done, std::int64_t total, double now) {
  // Appended rather than "\r" + line(...), which GCC 12's optimiser takes for an overlapping copy.
  std::string text(1, '\r');
  text += line(done, total, now - start_);
  sink_(text);
  drawn_ = true;
  last_drawn_ = now;
}

void progress_bar::show(std::int64_t done, std::int64_t total) {
  if (ended_) return;
  const double now = seconds_();
  // last_drawn_ means nothing until drawn_ is set, so the first drawing waits for delay alone.
  if (now - start_ < delay || (drawn_ && now - last_drawn_ < interval)) return;
  draw(done, total, now);
}

void progress_bar::end(std::int64_t done, std::int64_t total) {
  if (ended_) return;
  ended_ = true;
  if (!drawn_) return;
  draw(done, total, seconds_());
  sink_("\n");
}

bool run_with_progress(const std::function<bool()>& job,
                       const std::atomic<std::int64_t>& progress_counter, std::int64_t total) {
  if (isatty(STDERR_FILENO) == 0) return job();

  std::mutex mutex;
  std::condition_variable finished_signal;
  bool finished = false, result = false;
  std::thread worker;
  {
    // The thread starts with every signal blocked and keeps that mask.
    const all_signals_blocked blocked;
    worker = std::thread([&] {
      // The job runs before the lock is taken; holding it here would block the drawing loop until
      // the job ended.
      const bool outcome = job();
      const std::lock_guard<std::mutex> lock(mutex);
      result = outcome;
      finished = true;
      finished_signal.notify_one();
    });
  }
  const auto clock_start = std::chrono::steady_clock::now();
  progress_bar bar(
      [clock_start] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - clock_start)
            .count();
      },
      [](const std::string& text) {
        std::fputs(text.c_str(), stderr);
        std::fflush(stderr);
      });
  std::unique_lock<std::mutex> lock(mutex);
  while (!finished) {
    finished_signal.wait_for(lock, std::chrono::milliseconds(100));
    if (!finished) bar.show(progress_counter.load(std::memory_order_relaxed), total);
  }
  lock.unlock();
  // The worker refers to this function's locals, so it must be joined before they go.
  worker.join();
  bar.end(progress_counter.load(std::memory_order_relaxed), total);
  return result;
}
