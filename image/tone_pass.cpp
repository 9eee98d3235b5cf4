// The tone pass, straight and fast.
//
// Both fast paths are exact by construction rather than by approximation:
// - gamma 1: (float)pow((double)p, 1.0) is p for every float p that is not a NaN (checked over
//   all 2^32 patterns by proof_pow_one), so the pass is the multiplication. pow is
//   free to hand a NaN back with another sign (glibc's does), so NaN products still go to pow.
// - other gammas: decoded Radiance pixels carry 8-bit mantissas, and scaling by a power of two
//   keeps them so; such a float has its low 16 bits zero and is named by its high 16 alone. A
//   memo indexed by those 16 bits holds pow's own result for each pattern met, filled on first
//   use; any pattern with a low bit set goes to pow directly.
// Each worker's range has its own memo, allocated before the workers start, so nothing is shared
// between threads but the pixels, which the ranges split.
#include "image/tone_pass.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "image/worker_pool.h"

namespace {

// Pixels per worker range: large enough that a fresh memo and a thread hand-off are small
// beside the range's own work.
constexpr std::size_t pixels_per_range = std::size_t{1} << 16;
// Shorter runs go straight to pow: clearing a memo costs about as much as raising a few hundred
// channels.
constexpr std::size_t memo_from = 1024;
// Pixels multiplied before their products are checked for a NaN; small enough to stay in cache.
constexpr std::size_t scale_block = 1024;

float raise(float v, double power) {
  return static_cast<float>(std::pow(static_cast<double>(v), power));
}

bool has_nan(const color& c) {
  return std::isnan(c.red) || std::isnan(c.green) || std::isnan(c.blue);
}

// The pass for gamma 1.
void scale_range(color* pixels, std::size_t count, float exposure) {
  for (std::size_t start = 0; start < count; start += scale_block) {
    const std::size_t end = std::min(count, start + scale_block);
    bool any_nan = false;
    for (std::size_t i = start; i < end; ++i) {
      color& c = pixels[i];
      c.red *= exposure;
      c.green *= exposure;
      c.blue *= exposure;
      any_nan |= has_nan(c);
    }
    if (!any_nan) continue;
    // Give the NaN products what pow makes of them. The power is hidden from the compiler,
    // which would otherwise fold pow(v, 1.0) to v, NaN sign and all.
    volatile double hidden_one = 1.0;
    const double one = hidden_one;
    for (std::size_t i = start; i < end; ++i) {
      color& c = pixels[i];
      if (std::isnan(c.red)) c.red = raise(c.red, one);
      if (std::isnan(c.green)) c.green = raise(c.green, one);
      if (std::isnan(c.blue)) c.blue = raise(c.blue, one);
    }
  }
}

// pow's results for the floats whose low 16 bits are zero, by their high 16 bits, as bit
// patterns; an entry not yet known holds unknown_power.
struct power_memo {
  std::uint32_t value[1 << 16];
};

// A NaN that a power of a memoised float could only be when gamma itself is this NaN; a result
// with this pattern is then simply raised again each time, never taken for a known one.
constexpr std::uint32_t unknown_power = 0xFFFFFFFFu;

[[gnu::always_inline]] inline float raise_memoised(float v, double power, power_memo& memo) {
  const auto bits = std::bit_cast<std::uint32_t>(v);
  if ((bits & 0xFFFFu) != 0) return raise(v, power);
  std::uint32_t& entry = memo.value[bits >> 16];
  if (entry != unknown_power) return std::bit_cast<float>(entry);
  const float result = raise(v, power);
  entry = std::bit_cast<std::uint32_t>(result);
  return result;
}

// The pass for any other gamma, on a run of pixels, with a memo of its own.
void memo_range(color* pixels, std::size_t count, float gamma, float exposure, power_memo& memo) {
  if (count < memo_from) {
    tone_pass_reference(pixels, count, gamma, exposure);
    return;
  }
  std::memset(memo.value, 0xFF, sizeof memo.value);
  const auto power = static_cast<double>(gamma);
  for (std::size_t i = 0; i < count; ++i) {
    color& c = pixels[i];
    const float red = c.red * exposure;
    const float green = c.green * exposure;
    const float blue = c.blue * exposure;
    c = color{raise_memoised(red, power, memo), raise_memoised(green, power, memo),
              raise_memoised(blue, power, memo)};
  }
}

}  // namespace

void tone_pass_reference(color* pixels, std::size_t count, float gamma, float exposure) {
  const auto power = static_cast<double>(gamma);
  for (std::size_t i = 0; i < count; ++i) {
    color& c = pixels[i];
    // All three products first, then each is raised.
    const float red = c.red * exposure;
    const float green = c.green * exposure;
    const float blue = c.blue * exposure;
    c = color{raise(red, power), raise(green, power), raise(blue, power)};
  }
}

void tone_pass(color* pixels, std::size_t count, float gamma, float exposure) {
  if (gamma == 1.0f) {
    run_in_parallel(count, pixels_per_range, [=](std::size_t begin, std::size_t end) {
      scale_range(pixels + begin, end - begin, exposure);
    });
    return;
  }
  // One memo per part, allocated here: the workers allocate nothing (a first allocation on a
  // thread would give it an arena of its own). The range's first part names its memo.
  const std::size_t parts = std::clamp<std::size_t>(count / pixels_per_range, 1,
                                                    std::max<std::size_t>(1, worker_count()));
  const std::unique_ptr<power_memo[]> memos(new (std::nothrow) power_memo[parts]);
  if (memos == nullptr) {
    run_in_parallel(count, pixels_per_range, [=](std::size_t begin, std::size_t end) {
      tone_pass_reference(pixels + begin, end - begin, gamma, exposure);
    });
    return;
  }
  power_memo* const memo = memos.get();
  run_in_parallel(parts, 1, [=](std::size_t begin, std::size_t end) {
    const std::size_t from = count * begin / parts;
    const std::size_t to = count * end / parts;
    memo_range(pixels + from, to - from, gamma, exposure, memo[begin]);
  });
}
