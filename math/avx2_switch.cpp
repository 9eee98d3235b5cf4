// The run-time choice of the AVX2 and AVX-512 paths. Nothing here is compiled for either.
#include "math/avx2_switch.h"

#include <atomic>

namespace {

bool processor_has_avx2() {
#if defined(__x86_64__)
  // libgcc's check includes the system's saving of the AVX registers (XGETBV).
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
  return false;
#endif
}

bool processor_has_avx512() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f");
#else
  return false;
#endif
}

std::atomic<bool> avx2_allowed{true};
std::atomic<bool> avx512_allowed{true};

}  // namespace

bool avx2_enabled() {
  static const bool present = processor_has_avx2();
  return present && avx2_allowed.load(std::memory_order_relaxed);
}

void allow_avx2(bool allowed) {
  avx2_allowed.store(allowed, std::memory_order_relaxed);
}

bool avx512_enabled() {
  static const bool present = processor_has_avx512();
  return present && avx512_allowed.load(std::memory_order_relaxed) && avx2_enabled();
}

void allow_avx512(bool allowed) {
  avx512_allowed.store(allowed, std::memory_order_relaxed);
}
