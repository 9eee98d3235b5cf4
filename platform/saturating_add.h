// Adding to the 32-bit sizes of the toolkit: a sum beyond the range stays at its end.
#pragma once

#include <algorithm>
#include <cstdint>

// a + b, held at INT32_MIN or INT32_MAX instead of wrapping around.
inline std::int32_t saturating_add(std::int32_t a, std::int32_t b) {
  const std::int64_t sum = std::int64_t{a} + b;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, INT32_MIN, INT32_MAX));
}
