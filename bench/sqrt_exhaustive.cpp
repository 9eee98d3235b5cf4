// Every float through the single-precision square root against the double one rounded to float,
// (float)std::sqrt((double)x), compared bit for bit (all 2^32 bit patterns, NaNs included): the
// view fill takes the first for the second. Both are correctly rounded, and a 53-bit root rounds
// to the correctly rounded 24-bit one; this run is the proof by exhaustion.
//
// Run: bench_sqrt_exhaustive [threads]. Prints the mismatches (at most 20), the count and the
// time, and ends with status 1 when any differs. Needs AVX2 for the vector root it checks.
#include <immintrin.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "math/avx2_switch.h"

namespace {

constexpr std::uint64_t pattern_count = std::uint64_t{1} << 32;
constexpr std::uint64_t chunk = std::uint64_t{1} << 20;

std::atomic<std::uint64_t> next_chunk{0};
std::atomic<std::uint64_t> mismatches{0};
std::mutex report_mutex;

[[gnu::target("avx2")]] void check_chunks() {
  for (;;) {
    const std::uint64_t start = next_chunk.fetch_add(chunk);
    if (start >= pattern_count) return;
    for (std::uint64_t b = start; b < start + chunk; b += 8) {
      alignas(32) std::uint32_t in[8], out[8];
      for (int i = 0; i < 8; ++i) in[i] = static_cast<std::uint32_t>(b + i);
      _mm256_store_ps(reinterpret_cast<float*>(out),
                      _mm256_sqrt_ps(_mm256_load_ps(reinterpret_cast<const float*>(in))));
      for (int i = 0; i < 8; ++i) {
        float x;
        std::memcpy(&x, &in[i], sizeof x);
        const float expected = static_cast<float>(std::sqrt(static_cast<double>(x)));
        std::uint32_t expected_bits;
        std::memcpy(&expected_bits, &expected, sizeof expected_bits);
        if (out[i] == expected_bits) continue;
        if (mismatches.fetch_add(1) < 20) {
          std::lock_guard<std::mutex> lock(report_mutex);
          std::printf("x = %a (0x%08x): float root 0x%08x, rounded double root 0x%08x\n",
                      static_cast<double>(x), static_cast<unsigned>(in[i]),
                      static_cast<unsigned>(out[i]), static_cast<unsigned>(expected_bits));
        }
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!avx2_enabled()) {
    std::printf("no AVX2 on this processor: nothing to check\n");
    return 0;
  }
  unsigned threads = std::thread::hardware_concurrency();
  if (argc > 1) threads = static_cast<unsigned>(std::atoi(argv[1]));
  if (threads == 0) threads = 1;

  std::printf("threads: %u\n", threads);
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(check_chunks);
  for (std::thread& t : pool) t.join();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;

  std::printf("%llu floats checked, %llu mismatches, %.1f s\n",
              static_cast<unsigned long long>(pattern_count),
              static_cast<unsigned long long>(mismatches.load()), took.count());
  return mismatches.load() == 0 ? 0 : 1;
}
