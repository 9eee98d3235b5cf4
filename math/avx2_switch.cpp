// The run-time choice of the AVX2 paths. Nothing here is compiled for AVX2 itself.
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

std::atomic<bool> avx2_allowed{true};

}  // namespace

bool avx2_enabled() {
  static const bool present = processor_has_avx2();
  return present && avx2_allowed.load(std::memory_order_relaxed);
}

void allow_avx2(bool allowed) {
  avx2_allowed.store(allowed, std::memory_order_relaxed);
}
