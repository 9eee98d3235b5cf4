// Every float through pow(v, 1.0): the proof behind the tone pass's gamma-1 path, which is a
// plain multiplication. For every pattern that is not a NaN, (float)pow((double)v, 1.0) must give
// v back bit for bit; NaNs, which the pass hands to pow itself, are only counted by what pow
// makes of them.
//
// Run: proof_pow_one. Prints the counts and the time; ends with status 1 when a float that is not
// a NaN comes back changed.
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "tests/proofs/every_float.h"

namespace {

// Hidden from the compiler, which would fold pow(v, 1.0) to v and prove nothing.
volatile double hidden_one = 1.0;

}  // namespace

int main() {
  const double one = hidden_one;
  std::atomic<std::uint64_t> wrong{0}, nan_same{0}, nan_sign_cleared{0}, nan_quieted{0},
      nan_other{0};
  std::atomic<std::uint32_t> one_wrong{0};
  const auto start = std::chrono::steady_clock::now();

  for_every_float([&](std::uint64_t first, std::uint64_t last) {
    std::uint64_t local_wrong = 0, same = 0, sign_cleared = 0, quieted = 0, other = 0;
    for (std::uint64_t i = first; i < last; ++i) {
      const auto b = static_cast<std::uint32_t>(i);
      const float v = std::bit_cast<float>(b);
      const auto r =
          std::bit_cast<std::uint32_t>(static_cast<float>(std::pow(static_cast<double>(v), one)));
      if (!std::isnan(v)) {
        if (r != b) {
          if (local_wrong++ == 0) one_wrong.store(b, std::memory_order_relaxed);
        }
        continue;
      }
      const std::uint32_t quiet = b | 0x00400000u;
      if (r == b) {
        ++same;
      } else if (r == (quiet & 0x7FFFFFFFu) && (b >> 31) != 0) {
        ++sign_cleared;
      } else if (r == quiet) {
        ++quieted;
      } else {
        ++other;
      }
    }
    wrong += local_wrong;
    nan_same += same;
    nan_sign_cleared += sign_cleared;
    nan_quieted += quieted;
    nan_other += other;
  });

  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%llu patterns on %zu threads in %.1f s\n",
              static_cast<unsigned long long>(float_pattern_count), worker_count(), seconds);
  std::printf("not NaN, pow(v, 1) != v: %llu", static_cast<unsigned long long>(wrong.load()));
  if (wrong.load() != 0) std::printf(" (one: 0x%08X)", one_wrong.load());
  std::printf("\nNaN given back unchanged: %llu\n", static_cast<unsigned long long>(nan_same));
  std::printf("NaN given back quieted: %llu\n", static_cast<unsigned long long>(nan_quieted));
  std::printf("NaN given back quieted and positive: %llu\n",
              static_cast<unsigned long long>(nan_sign_cleared));
  std::printf("NaN given back otherwise: %llu\n", static_cast<unsigned long long>(nan_other));
  return wrong.load() == 0 ? 0 : 1;
}
