// The worker pool: one job at a time, handed out range by range under one mutex.
//
// Ranges are few (one per thread), so taking each under the lock costs nothing next to the work.
// A call made while a job is running (from a body, or from a second thread) runs its whole range
// on its own thread instead of waiting for the pool.
#include "image/worker_pool.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "image/all_signals_blocked.h"

namespace {

using range_body = std::function<void(std::size_t, std::size_t)>;

// Both are trivially destructible, so they stay usable during static destruction, after the
// pool itself is gone. A chosen count of 0 follows the CPU affinity.
std::atomic<std::size_t> chosen_count{0};
std::atomic<bool> pool_closed{false};

std::size_t cpus_available() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<std::size_t>(n);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

class pool {
 public:
  pool() = default;
  pool(const pool&) = delete;
  pool& operator=(const pool&) = delete;
  ~pool();

  // Runs body on ranges of [0, count), ranges > 1, and waits for all of them.
  void run(std::size_t count, std::size_t ranges, const range_body& body);

 private:
  void start_workers(std::size_t wanted);
  void work();
  // Takes the next range of the current job and runs it; the lock is released meanwhile.
  void run_next_range(std::unique_lock<std::mutex>& lock);

  std::mutex mutex;
  std::condition_variable job_posted;
  std::condition_variable job_finished;
  std::vector<std::thread> workers;
  bool closing = false;
  bool busy = false;
  // The current job; meaningful while busy.
  const range_body* body = nullptr;
  std::size_t count = 0;
  std::size_t ranges = 0;
  std::size_t next_range = 0;
  std::size_t unfinished = 0;
};

pool::~pool() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    closing = true;
  }
  job_posted.notify_all();
  for (std::thread& worker : workers) worker.join();
  pool_closed.store(true, std::memory_order_relaxed);
}

void pool::start_workers(std::size_t wanted) {
  // Threads inherit the creator's signal mask: create them with every signal blocked.
  const all_signals_blocked blocked;
  // A thread that the system refuses, or no memory for its state or its place in the list,
  // leaves fewer threads than asked: the calling thread takes whatever ranges nobody else takes.
  try {
    while (workers.size() < wanted) workers.emplace_back([this] { work(); });
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
}

void pool::run_next_range(std::unique_lock<std::mutex>& lock) {
  const std::size_t index = next_range++;
  const range_body& job = *body;
  // The first count % ranges ranges are one longer.
  const std::size_t base = count / ranges, extra = count % ranges;
  const std::size_t begin = index * base + std::min(index, extra);
  const std::size_t end = begin + base + (index < extra ? 1 : 0);
  lock.unlock();
  job(begin, end);
  lock.lock();
  --unfinished;
}

void pool::work() {
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    job_posted.wait(lock, [this] { return closing || (busy && next_range < ranges); });
    if (closing) return;
    run_next_range(lock);
    if (unfinished == 0) job_finished.notify_one();
  }
}

void pool::run(std::size_t job_count, std::size_t job_ranges, const range_body& job) {
  std::unique_lock<std::mutex> lock(mutex);
  if (busy) {
    lock.unlock();
    job(0, job_count);
    return;
  }
  start_workers(job_ranges - 1);
  busy = true;
  body = &job;
  count = job_count;
  ranges = job_ranges;
  next_range = 0;
  unfinished = job_ranges;
  job_posted.notify_all();

  while (next_range < ranges) run_next_range(lock);
  job_finished.wait(lock, [this] { return unfinished == 0; });
  busy = false;
  body = nullptr;
}

pool& the_pool() {
  static pool instance;
  return instance;
}

}  // namespace

void run_in_parallel(std::size_t count, std::size_t min_per_range, const range_body& body) {
  if (count == 0) return;
  const std::size_t fit = count / std::max<std::size_t>(min_per_range, 1);
  const std::size_t ranges = fit <= 1 ? 1 : std::min(fit, worker_count());
  if (ranges == 1 || pool_closed.load(std::memory_order_relaxed)) {
    body(0, count);
    return;
  }
  the_pool().run(count, ranges, body);
}

std::size_t worker_count() {
  // Asked afresh each time, so that a change of affinity takes effect; one system call per job.
  const std::size_t n = chosen_count.load(std::memory_order_relaxed);
  return n != 0 ? n : cpus_available();
}

void set_worker_count(std::size_t n) {
  chosen_count.store(n, std::memory_order_relaxed);
}
