// Every float through the arc cosine over lanes against safe_acos, compared bit for bit: the
// whole of [-1, 1] and the guarded values outside it (all 2^32 bit patterns, NaNs included), on
// the widest path the processor has, or on the AVX2 path when asked.
//
// Run: bench_acos_exhaustive [threads [avx2]]. Prints the mismatches (at most 20), the count and
// the time, and ends with status 1 when any lane differs.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "math/arc_lanes.h"
#include "math/avx2_switch.h"
#include "math/safe_acos.h"

namespace {

std::uint32_t bits_of(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

float float_of(std::uint32_t b) {
  float f;
  std::memcpy(&f, &b, sizeof f);
  return f;
}

constexpr std::uint64_t pattern_count = std::uint64_t{1} << 32;
constexpr std::uint64_t chunk = std::uint64_t{1} << 20;

std::atomic<std::uint64_t> next_chunk{0};
std::atomic<std::uint64_t> mismatches{0};
std::mutex report_mutex;

void check_chunks() {
  for (;;) {
    const std::uint64_t start = next_chunk.fetch_add(chunk);
    if (start >= pattern_count) return;
    for (std::uint64_t b = start; b < start + chunk; b += 8) {
      float in[8], out[8];
      for (int i = 0; i < 8; ++i) in[i] = float_of(static_cast<std::uint32_t>(b + i));
      safe_acos_block(in, out, 8);
      for (int i = 0; i < 8; ++i) {
        const float expected = safe_acos(static_cast<double>(in[i]));
        if (bits_of(out[i]) == bits_of(expected)) continue;
        if (mismatches.fetch_add(1) < 20) {
          std::lock_guard<std::mutex> lock(report_mutex);
          std::printf("x = %a (0x%08x): lanes %a, safe_acos %a\n", static_cast<double>(in[i]),
                      static_cast<unsigned>(b + i), static_cast<double>(out[i]),
                      static_cast<double>(expected));
        }
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  unsigned threads = std::thread::hardware_concurrency();
  if (argc > 1) threads = static_cast<unsigned>(std::atoi(argv[1]));
  if (threads == 0) threads = 1;
  if (argc > 2 && std::strcmp(argv[2], "avx2") == 0) allow_avx512(false);

  std::printf("path: %s, threads: %u\n",
              avx512_enabled() ? "AVX-512"
              : avx2_enabled() ? "AVX2"
                               : "scalar",
              threads);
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
