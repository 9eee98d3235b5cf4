// The loop of the proofs by exhaustion: all 2^32 float bit patterns, in chunks that the worker
// pool's threads take one after another (a thread slowed by other work on the machine then
// holds up nobody), and the count of mismatches, of which the first few are worth printing.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "image/worker_pool.h"

inline constexpr std::uint64_t float_pattern_count = std::uint64_t{1} << 32;

// Calls check(first, last) on consecutive ranges of bit patterns, 2^20 at a time, which together
// cover [0, 2^32) once; on every thread of the worker pool at the same time.
template <class chunk_check>
void for_every_float(const chunk_check& check) {
  constexpr std::uint64_t chunk = std::uint64_t{1} << 20;
  std::atomic<std::uint64_t> next{0};
  // One range per thread; each takes chunks until none is left.
  run_in_parallel(worker_count(), 1, [&](std::size_t, std::size_t) {
    for (;;) {
      const std::uint64_t first = next.fetch_add(chunk, std::memory_order_relaxed);
      if (first >= float_pattern_count) return;
      check(first, first + chunk);
    }
  });
}

// Mismatches found by any thread.
class mismatch_count {
 public:
  // Counts one; true for the first 20, which the caller prints (one printf call, which stdio
  // keeps whole between threads).
  bool add() { return count.fetch_add(1, std::memory_order_relaxed) < 20; }
  std::uint64_t total() const { return count.load(); }

 private:
  std::atomic<std::uint64_t> count{0};
};

// The exit status of a proof that is skipped because the processor lacks what it checks.
inline constexpr int proof_skipped = 77;
