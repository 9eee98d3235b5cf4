// Every float through the view fill's exact shortcuts against the steps they replace, bit for bit
// (all 2^32 bit patterns, NaNs included): the float square root against (float)sqrt((double)x),
// and the divisions by 6.2831855, -6.2831855 and -3.1415927 through a double reciprocal against
// the float division. This run is the proof by exhaustion of exact_shortcuts.h.
//
// Run: bench_exact_shortcuts_exhaustive [threads]. Prints the mismatches (at most 20), the count
// and the time, and ends with status 1 when any differs. Needs AVX2 for what it checks.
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

#include "view/exact_shortcuts.h"
#include "math/avx2_switch.h"

namespace {

constexpr std::uint64_t pattern_count = std::uint64_t{1} << 32;
constexpr std::uint64_t chunk = std::uint64_t{1} << 20;

std::atomic<std::uint64_t> next_chunk{0};
std::atomic<std::uint64_t> mismatches{0};
std::mutex report_mutex;

std::uint32_t bits_of(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

void report(const char* step, float x, std::uint32_t got, float expected) {
  if (mismatches.fetch_add(1) >= 20) return;
  std::lock_guard<std::mutex> lock(report_mutex);
  std::printf("%s of %a (0x%08x): shortcut 0x%08x, step 0x%08x\n", step, static_cast<double>(x),
              static_cast<unsigned>(bits_of(x)), static_cast<unsigned>(got),
              static_cast<unsigned>(bits_of(expected)));
}

struct quotient {
  const char* name;
  float divisor;
  double reciprocal;
};

const quotient quotients[] = {{"x / 6.2831855", 6.2831855f, reciprocal_of_two_pi},
                              {"x / -6.2831855", -6.2831855f, reciprocal_of_minus_two_pi},
                              {"x / -3.1415927", -3.1415927f, reciprocal_of_minus_pi}};

[[gnu::target("avx2")]] void check_chunks() {
  for (;;) {
    const std::uint64_t start = next_chunk.fetch_add(chunk);
    if (start >= pattern_count) return;
    for (std::uint64_t b = start; b < start + chunk; b += 8) {
      alignas(32) float in[8];
      for (int i = 0; i < 8; ++i) {
        const std::uint32_t pattern = static_cast<std::uint32_t>(b + i);
        std::memcpy(&in[i], &pattern, sizeof pattern);
      }
      const __m256 x = _mm256_load_ps(in);
      alignas(32) float out[8];
      _mm256_store_ps(out, rounded_sqrt_lanes(x));
      for (int i = 0; i < 8; ++i) {
        const float expected = static_cast<float>(std::sqrt(static_cast<double>(in[i])));
        if (bits_of(out[i]) != bits_of(expected)) report("sqrt", in[i], bits_of(out[i]), expected);
      }
      for (const quotient& q : quotients) {
        _mm256_store_ps(out, divided_lanes(x, q.reciprocal));
        for (int i = 0; i < 8; ++i) {
          // volatile: the division itself, not a multiplication the compiler might put for it.
          volatile float divisor = q.divisor;
          const float expected = in[i] / divisor;
          if (bits_of(out[i]) != bits_of(expected))
            report(q.name, in[i], bits_of(out[i]), expected);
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

  std::printf("%llu floats checked in 4 steps, %llu mismatches, %.1f s\n",
              static_cast<unsigned long long>(pattern_count),
              static_cast<unsigned long long>(mismatches.load()), took.count());
  return mismatches.load() == 0 ? 0 : 1;
}
