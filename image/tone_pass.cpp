// The tone pass, straight and fast.
//
// Both fast paths are exact by construction rather than by approximation:
// - gamma 1: (float)pow((double)p, 1.0) is p for every float p that is not a NaN (checked over
//   all 2^32 patterns by proof_pow_one), so the pass is the multiplication. pow is
//   free to hand a NaN back with another sign (glibc's does), so NaN products still go to pow.
// - other gammas: pictures hold few distinct values. Decoded Radiance pixels carry 8-bit
//   mantissas, and scaling by a power of two keeps them so; OpenEXR halves carry 10 bits; 8-bit
//   PNG and JPEG samples come from a table of 256 floats. A memo keeps pow's own result for the
//   last product met at each of 65536 places, with the whole bit pattern of that product, so a
//   product is looked up by its own pattern and any other goes to pow (and takes the place).
//   The place is the product's bits 13 to 28: ten bits of mantissa and the low six of the
//   exponent, which tell apart the 256 table entries, and the halves or Radiance values of one
//   sign within 64 octaves of each other.
// Each worker's range has its own memo, allocated before the workers start, so nothing is shared
// between threads but the pixels, which the ranges split.
#include "image/tone_pass.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <new>

#include "image/worker_pool.h"

namespace {

// Pixels per worker range: large enough that a fresh memo and a thread hand-off are small
// beside the range's own work.
constexpr std::size_t pixels_per_range = std::size_t{1} << 16;
// Shorter runs go straight to pow: filling a memo's half megabyte costs about as much as raising
// a few thousand channels.
constexpr std::size_t memo_from = 4096;
// Pixels multiplied before their products are checked for a NaN: the blocks that a
// tone_look_ahead is shown, small enough to stay in cache.
constexpr std::size_t scale_block = tone_block;

// The look of a pass without a tone_look_ahead: nothing, compiled away.
struct no_look {
  void operator()(std::size_t, std::size_t) const {}
};

// A tone_look_ahead's look, given blocks counted from the start of the pass's range.
struct look_from {
  tone_look_ahead* ahead;
  std::size_t first;
  void operator()(std::size_t begin, std::size_t end) const {
    ahead->look(first + begin, first + end);
  }
};

float raise(float v, double power) {
  // A negative value has no real power that is not an integer, and pow gives every finite one
  // NaN, which shows black; -Inf alone it takes to +Inf, which would show a negative value as the
  // brightest, so it gets NaN as well.
  if (v == -std::numeric_limits<float>::infinity() && std::trunc(power) != power)
    return std::numeric_limits<float>::quiet_NaN();
  return static_cast<float>(std::pow(static_cast<double>(v), power));
}

bool has_nan(const color& c) {
  return std::isnan(c.red) || std::isnan(c.green) || std::isnan(c.blue);
}

// The pass for gamma 1.
template <class Look>
void scale_range(color* pixels, std::size_t count, float exposure, const Look& look) {
  for (std::size_t start = 0; start < count; start += scale_block) {
    const std::size_t end = std::min(count, start + scale_block);
    look(start, end);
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

// pow's result for the last product seen at each place, with that product's bit pattern. Every
// place starts with the product 0.0 and its power, so every entry is valid.
struct power_memo {
  static constexpr int places = 1 << 16;
  std::uint32_t product[places];
  float value[places];

  void reset(double power) {
    const float zero = raise(0.0f, power);
    std::fill(std::begin(product), std::end(product), std::bit_cast<std::uint32_t>(0.0f));
    std::fill(std::begin(value), std::end(value), zero);
  }
};

float raise_memoised(float v, double power, power_memo& memo) {
  const auto bits = std::bit_cast<std::uint32_t>(v);
  const std::uint32_t place = (bits >> 13) & (power_memo::places - 1);
  if (memo.product[place] != bits) {
    memo.product[place] = bits;
    memo.value[place] = raise(v, power);
  }
  return memo.value[place];
}

// The straight pass on a run of pixels, block by block.
template <class Look>
void reference_range(color* pixels, std::size_t count, float gamma, float exposure,
                     const Look& look) {
  for (std::size_t start = 0; start < count; start += scale_block) {
    const std::size_t end = std::min(count, start + scale_block);
    look(start, end);
    tone_pass_reference(pixels + start, end - start, gamma, exposure);
  }
}

// The pass for any other gamma, on a run of pixels, with a memo of its own.
template <class Look>
void memo_range(color* pixels, std::size_t count, float gamma, float exposure, power_memo& memo,
                const Look& look) {
  if (count < memo_from) {
    reference_range(pixels, count, gamma, exposure, look);
    return;
  }
  const auto power = static_cast<double>(gamma);
  memo.reset(power);
  for (std::size_t start = 0; start < count; start += scale_block) {
    const std::size_t end = std::min(count, start + scale_block);
    look(start, end);
    for (std::size_t i = start; i < end; ++i) {
      color& c = pixels[i];
      const float red = c.red * exposure;
      const float green = c.green * exposure;
      const float blue = c.blue * exposure;
      c = color{raise_memoised(red, power, memo), raise_memoised(green, power, memo),
                raise_memoised(blue, power, memo)};
    }
  }
}

// Runs body(begin, end) on ranges of [0, count) that start at multiples of multiple and hold at
// least min_per_range pixels where there are enough; multiple 1 gives run_in_parallel's ranges.
template <class Body>
void in_ranges(std::size_t count, std::size_t multiple, std::size_t min_per_range,
               const Body& body) {
  const std::size_t units = (count + multiple - 1) / multiple;
  const std::size_t min_units = std::max<std::size_t>(1, min_per_range / multiple);
  run_in_parallel(units, min_units, [&](std::size_t begin, std::size_t end) {
    body(begin * multiple, std::min(count, end * multiple));
  });
}

// The pass; make_look(first) gives the look of a range that starts at pixel first.
template <class MakeLook>
void tone_in_ranges(color* pixels, std::size_t count, float gamma, float exposure,
                    std::size_t multiple, const MakeLook& make_look) {
  if (gamma == 1.0f) {
    in_ranges(count, multiple, pixels_per_range, [&](std::size_t begin, std::size_t end) {
      scale_range(pixels + begin, end - begin, exposure, make_look(begin));
    });
    return;
  }
  // One memo per part, allocated here: the workers allocate nothing (a first allocation on a
  // thread would give it an arena of its own). The range's first part names its memo. The parts
  // start at multiples of multiple.
  const std::size_t units = (count + multiple - 1) / multiple;
  const std::size_t parts =
      std::min(std::max<std::size_t>(units, 1),
               std::clamp<std::size_t>(count / pixels_per_range, 1,
                                       std::max<std::size_t>(1, worker_count())));
  const std::unique_ptr<power_memo[]> memos(new (std::nothrow) power_memo[parts]);
  if (memos == nullptr) {
    in_ranges(count, multiple, pixels_per_range, [&](std::size_t begin, std::size_t end) {
      reference_range(pixels + begin, end - begin, gamma, exposure, make_look(begin));
    });
    return;
  }
  power_memo* const memo = memos.get();
  run_in_parallel(parts, 1, [&](std::size_t begin, std::size_t end) {
    const std::size_t from = std::min(count, multiple * (units * begin / parts));
    const std::size_t to = std::min(count, multiple * (units * end / parts));
    memo_range(pixels + from, to - from, gamma, exposure, memo[begin], make_look(from));
  });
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
  tone_in_ranges(pixels, count, gamma, exposure, 1, [](std::size_t) { return no_look{}; });
}

void tone_pass(color* pixels, std::size_t count, float gamma, float exposure,
               tone_look_ahead& ahead) {
  const std::size_t multiple = std::max<std::size_t>(1, ahead.range_multiple());
  tone_in_ranges(pixels, count, gamma, exposure, multiple,
                 [&ahead](std::size_t first) { return look_from{&ahead, first}; });
}
