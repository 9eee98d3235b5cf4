// Every float through the view fill's exact shortcuts against the steps they replace, bit for bit
// (all 2^32 bit patterns, NaNs included): the float square root against (float)sqrt((double)x),
// and the divisions by 6.2831855, -6.2831855 and -3.1415927 through a double reciprocal against
// the float division. This run is the proof by exhaustion of exact_shortcuts.h.
//
// Run: proof_exact_shortcuts. Prints the mismatches (at most 20), the count and the time; ends
// with status 1 when any differs, 77 when the processor lacks AVX2, which the shortcuts need.
#include <immintrin.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "math/avx2_switch.h"
#include "tests/proofs/every_float.h"
#include "view/exact_shortcuts.h"

namespace {

mismatch_count mismatches;

void report(const char* step, float x, float got, float expected) {
  if (!mismatches.add()) return;
  std::printf("%s of %a (0x%08x): shortcut 0x%08x, step 0x%08x\n", step, static_cast<double>(x),
              static_cast<unsigned>(std::bit_cast<std::uint32_t>(x)),
              static_cast<unsigned>(std::bit_cast<std::uint32_t>(got)),
              static_cast<unsigned>(std::bit_cast<std::uint32_t>(expected)));
}

bool same_bits(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

struct quotient {
  const char* name;
  float divisor;
  double reciprocal;
};

const quotient quotients[] = {{"x / 6.2831855", 6.2831855f, reciprocal_of_two_pi},
                              {"x / -6.2831855", -6.2831855f, reciprocal_of_minus_two_pi},
                              {"x / -3.1415927", -3.1415927f, reciprocal_of_minus_pi}};

[[gnu::target("avx2")]] void check_chunk(std::uint64_t first, std::uint64_t last) {
  for (std::uint64_t b = first; b < last; b += 8) {
    alignas(32) float in[8];
    for (int i = 0; i < 8; ++i) in[i] = std::bit_cast<float>(static_cast<std::uint32_t>(b + i));
    const __m256 x = _mm256_load_ps(in);
    alignas(32) float out[8];
    _mm256_store_ps(out, rounded_sqrt_lanes(x));
    for (int i = 0; i < 8; ++i) {
      const float expected = static_cast<float>(std::sqrt(static_cast<double>(in[i])));
      if (!same_bits(out[i], expected)) report("sqrt", in[i], out[i], expected);
    }
    for (const quotient& q : quotients) {
      _mm256_store_ps(out, divided_lanes(x, q.reciprocal));
      for (int i = 0; i < 8; ++i) {
        // volatile: the division itself, not a multiplication the compiler might put for it.
        volatile float divisor = q.divisor;
        const float expected = in[i] / divisor;
        if (!same_bits(out[i], expected)) report(q.name, in[i], out[i], expected);
      }
    }
  }
}

}  // namespace

int main() {
  if (!avx2_enabled()) {
    std::printf("no AVX2 on this processor: nothing to check\n");
    return proof_skipped;
  }
  std::printf("threads: %zu\n", worker_count());
  const auto start = std::chrono::steady_clock::now();
  for_every_float(check_chunk);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;

  std::printf("%llu floats checked in 4 steps, %llu mismatches, %.1f s\n",
              static_cast<unsigned long long>(float_pattern_count),
              static_cast<unsigned long long>(mismatches.total()), took.count());
  return mismatches.total() == 0 ? 0 : 1;
}
