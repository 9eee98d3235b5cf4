// Every float through the arc cosine over lanes against safe_acos, compared bit for bit: the
// whole of [-1, 1] and the guarded values outside it (all 2^32 bit patterns, NaNs included), on
// the path that the argument names.
//
// Run: proof_acos_lanes avx512|avx2. Prints the mismatches (at most 20), the count and the time;
// ends with status 1 when any lane differs, 77 when the processor lacks the path.
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "math/arc_lanes.h"
#include "math/avx2_switch.h"
#include "math/safe_acos.h"
#include "tests/proofs/every_float.h"

int main(int argc, char** argv) {
  const bool want_avx512 = argc == 2 && std::strcmp(argv[1], "avx512") == 0;
  const bool want_avx2 = argc == 2 && std::strcmp(argv[1], "avx2") == 0;
  if (!want_avx512 && !want_avx2) {
    std::fprintf(stderr, "usage: %s avx512|avx2\n", argv[0]);
    return 2;
  }
  allow_avx512(want_avx512);
  if (want_avx512 ? !avx512_enabled() : !avx2_enabled()) {
    std::printf("no %s on this processor: nothing to check\n", argv[1]);
    return proof_skipped;
  }

  std::printf("path: %s, threads: %zu\n", want_avx512 ? "AVX-512" : "AVX2", worker_count());
  mismatch_count mismatches;
  const auto start = std::chrono::steady_clock::now();
  for_every_float([&](std::uint64_t first, std::uint64_t last) {
    for (std::uint64_t b = first; b < last; b += 8) {
      float in[8], out[8];
      for (int i = 0; i < 8; ++i) in[i] = std::bit_cast<float>(static_cast<std::uint32_t>(b + i));
      safe_acos_block(in, out, 8);
      for (int i = 0; i < 8; ++i) {
        const float expected = safe_acos(static_cast<double>(in[i]));
        if (std::bit_cast<std::uint32_t>(out[i]) == std::bit_cast<std::uint32_t>(expected))
          continue;
        if (mismatches.add()) {
          std::printf("x = %a (0x%08x): lanes %a, safe_acos %a\n", static_cast<double>(in[i]),
                      static_cast<unsigned>(b + i), static_cast<double>(out[i]),
                      static_cast<double>(expected));
        }
      }
    }
  });
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;

  std::printf("%llu floats checked, %llu mismatches, %.1f s\n",
              static_cast<unsigned long long>(float_pattern_count),
              static_cast<unsigned long long>(mismatches.total()), took.count());
  return mismatches.total() == 0 ? 0 : 1;
}
