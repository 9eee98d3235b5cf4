// The worker pool: every index once, ranges as promised, real concurrency, signals kept off the
// workers.
#include "image/worker_pool.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <new>
#include <ostream>
#include <thread>
#include <utility>
#include <vector>

namespace {

// While set on a thread, every allocation that thread makes through operator new fails as it
// would with the memory gone; failed_allocations counts them. Other allocations go to malloc.
thread_local bool allocations_fail = false;
thread_local int failed_allocations = 0;

void* allocate(std::size_t size) noexcept {
  if (allocations_fail) {
    ++failed_allocations;
    return nullptr;
  }
  return std::malloc(size == 0 ? 1 : size);
}

void* allocate_or_throw(std::size_t size) {
  if (void* memory = allocate(size)) return memory;
  throw std::bad_alloc();
}

}  // namespace

// The program-wide allocation functions of this test binary, every form that pairs with
// another, so that each allocation is released by the matching free.
void* operator new(std::size_t size) { return allocate_or_throw(size); }
void* operator new[](std::size_t size) { return allocate_or_throw(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

namespace {

// Restores the pool's own choice of thread count when a test ends.
class worker_pool : public ::testing::Test {
 protected:
  void TearDown() override { set_worker_count(0); }
};

struct split_case {
  std::size_t count, min_per_range, workers;
};

void PrintTo(const split_case& c, std::ostream* out) {
  *out << "count " << c.count << ", at least " << c.min_per_range << ", " << c.workers
       << " threads";
}

class splitting : public worker_pool, public ::testing::WithParamInterface<split_case> {};

TEST_P(splitting, visits_every_index_once_in_contiguous_ranges_of_the_minimum_size) {
  const split_case c = GetParam();
  set_worker_count(c.workers);
  std::vector<std::atomic<int>> visits(c.count);
  std::mutex mutex;
  std::vector<std::pair<std::size_t, std::size_t>> ranges;

  run_in_parallel(c.count, c.min_per_range, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) visits[i].fetch_add(1, std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock(mutex);
    ranges.emplace_back(begin, end);
  });

  for (std::size_t i = 0; i < c.count; ++i) ASSERT_EQ(visits[i].load(), 1) << "index " << i;
  if (c.count == 0) {
    EXPECT_TRUE(ranges.empty());
    return;
  }
  std::sort(ranges.begin(), ranges.end());
  EXPECT_EQ(ranges.front().first, 0u);
  EXPECT_EQ(ranges.back().second, c.count);
  EXPECT_LE(ranges.size(), c.workers);
  for (std::size_t r = 0; r < ranges.size(); ++r) {
    EXPECT_LT(ranges[r].first, ranges[r].second) << "range " << r << " is empty";
    if (r > 0) {
      EXPECT_EQ(ranges[r].first, ranges[r - 1].second) << "gap or overlap at " << r;
    }
    // Only a count below the minimum may give a shorter range: then there is one.
    if (c.count >= c.min_per_range) {
      EXPECT_GE(ranges[r].second - ranges[r].first, c.min_per_range) << "range " << r;
    }
  }
  // As many ranges as threads, unless the minimum size forbids it.
  const std::size_t fit = c.count / std::max<std::size_t>(c.min_per_range, 1);
  EXPECT_EQ(ranges.size(), std::clamp<std::size_t>(fit, 1, c.workers));
}

INSTANTIATE_TEST_SUITE_P(worker_pool, splitting,
                         ::testing::Values(split_case{0, 1, 4}, split_case{1, 1, 4},
                                           split_case{3, 1, 4}, split_case{7, 2, 4},
                                           split_case{1000, 1, 1}, split_case{1001, 1, 3},
                                           split_case{1001, 0, 3}, split_case{999, 500, 4},
                                           split_case{1000, 500, 4}, split_case{40, 100, 8},
                                           split_case{100003, 7, 5}, split_case{64, 1, 64}));

TEST_F(worker_pool, repeated_runs_each_visit_every_index_once) {
  set_worker_count(4);
  constexpr std::size_t count = 1237;
  std::vector<int> visits(count);
  for (int run = 1; run <= 2000; ++run) {
    // Each index belongs to one range, so plain ints are written by one thread per run.
    run_in_parallel(count, 1 + static_cast<std::size_t>(run % 300),
                    [&](std::size_t begin, std::size_t end) {
                      for (std::size_t i = begin; i < end; ++i) ++visits[i];
                    });
    // A run that returned early would leave an index behind here.
    ASSERT_EQ(std::count(visits.begin(), visits.end(), run), static_cast<long>(count))
        << "run " << run;
  }
}

TEST_F(worker_pool, ranges_run_at_the_same_time_on_as_many_threads) {
  constexpr std::size_t threads = 4;
  set_worker_count(threads);
  std::atomic<std::size_t> started{0};
  std::mutex mutex;
  std::vector<std::thread::id> ids;
  run_in_parallel(threads, 1, [&](std::size_t, std::size_t) {
    started.fetch_add(1);
    // Wait for the others: a pool that ran the ranges one after another would time out here.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (started.load() < threads && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::yield();
    }
    std::lock_guard<std::mutex> lock(mutex);
    ids.push_back(std::this_thread::get_id());
  });
  EXPECT_EQ(started.load(), threads);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::unique(ids.begin(), ids.end()) - ids.begin(), static_cast<long>(threads));
}

TEST_F(worker_pool, workers_block_every_signal_and_the_caller_keeps_its_mask) {
  set_worker_count(4);
  sigset_t before;
  pthread_sigmask(SIG_SETMASK, nullptr, &before);
  ASSERT_FALSE(sigismember(&before, SIGINT));

  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> workers_seen{0}, workers_open_to_a_signal{0};
  std::atomic<std::size_t> started{0};
  run_in_parallel(4, 1, [&](std::size_t, std::size_t) {
    // Hold every range until all have started, so that the workers take some.
    started.fetch_add(1);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (started.load() < 4 && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::yield();
    }
    if (std::this_thread::get_id() == caller) return;
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    workers_seen.fetch_add(1);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGCHLD, SIGALRM}) {
      if (!sigismember(&mask, s)) workers_open_to_a_signal.fetch_add(1);
    }
  });

  EXPECT_EQ(workers_seen.load(), 3);
  EXPECT_EQ(workers_open_to_a_signal.load(), 0);
  sigset_t after;
  pthread_sigmask(SIG_SETMASK, nullptr, &after);
  for (int s = 1; s < SIGRTMIN; ++s) {
    EXPECT_EQ(sigismember(&after, s), sigismember(&before, s)) << "signal " << s;
  }
}

// No memory for a new worker's state or for its place in the pool's list: the job still runs
// to the end, on the threads there are, and the caller gets its own signal mask back.
TEST_F(worker_pool, a_worker_that_cannot_be_allocated_leaves_the_callers_mask_and_the_job_done) {
  // More threads than any other test asks for, so that the pool must start some.
  constexpr std::size_t threads = 100;
  set_worker_count(threads);
  sigset_t before;
  pthread_sigmask(SIG_SETMASK, nullptr, &before);
  ASSERT_FALSE(sigismember(&before, SIGINT));

  // Everything the call needs is allocated before allocations start to fail.
  constexpr std::size_t count = 1000;
  std::vector<std::atomic<int>> visits(count);
  const std::function<void(std::size_t, std::size_t)> body = [&](std::size_t begin,
                                                                 std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) visits[i].fetch_add(1);
  };
  bool threw = false;
  failed_allocations = 0;
  allocations_fail = true;
  try {
    run_in_parallel(count, 1, body);
  } catch (const std::bad_alloc&) {
    threw = true;
  }
  allocations_fail = false;
  sigset_t after;
  pthread_sigmask(SIG_SETMASK, &before, &after);

  EXPECT_GT(failed_allocations, 0) << "no worker was started, so nothing failed";
  EXPECT_FALSE(threw);
  for (int s = 1; s < SIGRTMIN; ++s) {
    EXPECT_EQ(sigismember(&after, s), sigismember(&before, s)) << "signal " << s;
  }
  for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(visits[i].load(), 1) << "index " << i;
}

TEST_F(worker_pool, a_call_from_inside_a_range_completes) {
  set_worker_count(3);
  std::vector<std::atomic<int>> visits(30 * 50);
  run_in_parallel(30, 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t row = begin; row < end; ++row) {
      run_in_parallel(50, 1, [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) visits[row * 50 + i].fetch_add(1);
      });
    }
  });
  for (std::size_t i = 0; i < visits.size(); ++i) ASSERT_EQ(visits[i].load(), 1) << i;
}

TEST_F(worker_pool, thread_count_follows_the_cpu_affinity_unless_set) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  const auto allowed_count = static_cast<std::size_t>(CPU_COUNT(&allowed));
  set_worker_count(0);
  EXPECT_EQ(worker_count(), allowed_count);

  set_worker_count(1);
  EXPECT_EQ(worker_count(), 1u);
  set_worker_count(6);
  EXPECT_EQ(worker_count(), 6u);

  // Down to one CPU: the default follows.
  int first = 0;
  while (!CPU_ISSET(first, &allowed)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  set_worker_count(0);
  const std::size_t on_one_cpu = worker_count();
  ASSERT_EQ(sched_setaffinity(0, sizeof allowed, &allowed), 0);
  EXPECT_EQ(on_one_cpu, 1u);
  EXPECT_EQ(worker_count(), allowed_count);
}

}  // namespace
