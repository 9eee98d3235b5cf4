// The statistics of a store, run by run.
//
// Each run of run_length pixels (the last one shorter) is gathered into a partial result of its
// own, in lanes (run_lanes), and the partials are combined first to last. The runs do not follow
// the number of workers, so neither do the sums: whatever thread gathered a run, the additions
// happen in the same order. The partials are allocated on the calling thread; the bodies allocate
// nothing.
#include "picture/picture_statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <atomic>

#include "image/bmp_float.h"
#include "image/tone_pass.h"
#include "image/worker_pool.h"

namespace {

// Pixels per run: a run's gathering is long beside a hand-off to a worker, and a picture of a
// few megapixels still has a run for each of many workers.
constexpr std::size_t run_length = std::size_t{1} << 16;

constexpr float infinity = std::numeric_limits<float>::infinity();

struct channel_partial {
  float min = infinity;
  float max = -infinity;
  double sum = 0.0;
  std::int64_t finite = 0;
  std::int64_t nan = 0;
  std::int64_t infinite = 0;
  std::int64_t negative = 0;
};

struct run_partial {
  channel_partial channels[3];
  double luminance_max = 0.0;
  bool has_luminance = false;  // some pixel of the run has a luminance that is not NaN
};

// A run is gathered in lanes, each value of the run's floats (red, green, blue of pixel i at
// 3 * i) in lane (its place) % value_lanes, and each pixel's luminance in lane (its place) %
// pixel_lanes. The lanes' chains of additions and comparisons do not wait on each other, which
// lets the compiler keep them in vector registers; they are combined in lane order at the end
// of the run. value_lanes is a multiple of 3, so lane l holds channel l % 3 alone.
constexpr std::size_t pixel_lanes = 8;
constexpr std::size_t value_lanes = 3 * pixel_lanes;
static_assert(sizeof(color) == 3 * sizeof(float), "a store is read as an array of floats");

struct run_lanes {
  float min[value_lanes];
  float max[value_lanes];
  double sum[value_lanes];
  std::int32_t finite[value_lanes];  // at most run_length / pixel_lanes each
  std::int32_t nan[value_lanes];
  std::int32_t negative[value_lanes];
  double luminance_max[pixel_lanes];
  std::int32_t has_luminance[pixel_lanes];

  run_lanes() {
    for (std::size_t l = 0; l < value_lanes; ++l) {
      min[l] = infinity;
      max[l] = -infinity;
      sum[l] = 0.0;
      finite[l] = nan[l] = negative[l] = 0;
    }
    for (std::size_t l = 0; l < pixel_lanes; ++l) {
      luminance_max[l] = -std::numeric_limits<double>::infinity();
      has_luminance[l] = 0;
    }
  }

  // Comparisons with a NaN are false, so a NaN changes neither min nor max and is not negative.
  void take(std::size_t l, float v) {
    min[l] = v < min[l] ? v : min[l];
    max[l] = v > max[l] ? v : max[l];
    const bool is_finite = std::fabs(v) < infinity;
    sum[l] += is_finite ? static_cast<double>(v) : 0.0;
    finite[l] += is_finite ? 1 : 0;
    nan[l] += v != v ? 1 : 0;
    negative[l] += v < 0.0f ? 1 : 0;
  }

  void take_luminance(std::size_t l, const color& c) {
    const double y = luminance_of(c);
    luminance_max[l] = y > luminance_max[l] ? y : luminance_max[l];
    has_luminance[l] |= y == y ? 1 : 0;
  }
};

#if defined(__x86_64__)
// The values of whole blocks with SSE2, which every x86-64 processor has: the same operations as
// run_lanes::take, four lanes at a time. _mm_min_ps(v, m) is v < m ? v : m, and _mm_max_ps
// likewise, so a NaN keeps m as take does; the sum adds the value masked to +0.0 when it is not
// finite, as take adds 0.0.
void take_blocks(const float* values, std::size_t blocks, run_lanes& lanes) {
  constexpr std::size_t vectors = value_lanes / 4;
  __m128 min[vectors], max[vectors];
  __m128d sum_low[vectors], sum_high[vectors];
  __m128i finite[vectors], nan[vectors], negative[vectors];
  for (std::size_t j = 0; j < vectors; ++j) {
    min[j] = _mm_loadu_ps(lanes.min + 4 * j);
    max[j] = _mm_loadu_ps(lanes.max + 4 * j);
    sum_low[j] = _mm_loadu_pd(lanes.sum + 4 * j);
    sum_high[j] = _mm_loadu_pd(lanes.sum + 4 * j + 2);
    finite[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes.finite + 4 * j));
    nan[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes.nan + 4 * j));
    negative[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes.negative + 4 * j));
  }
  __m128d luminance_max[pixel_lanes / 2], has_luminance[pixel_lanes / 2];
  for (std::size_t j = 0; j < pixel_lanes / 2; ++j) {
    luminance_max[j] = _mm_loadu_pd(lanes.luminance_max + 2 * j);
    has_luminance[j] = _mm_castsi128_pd(_mm_set_epi64x(lanes.has_luminance[2 * j + 1] != 0 ? -1 : 0,
                                                       lanes.has_luminance[2 * j] != 0 ? -1 : 0));
  }
  const __m128d red_weight = _mm_set1_pd(0.2126);
  const __m128d green_weight = _mm_set1_pd(0.7152);
  const __m128d blue_weight = _mm_set1_pd(0.0722);
  // luminance_of for two pixels, the products and sums in the same order.
  const auto luminance = [&](__m128 red, __m128 green, __m128 blue) {
    return _mm_add_pd(_mm_add_pd(_mm_mul_pd(red_weight, _mm_cvtps_pd(red)),
                                 _mm_mul_pd(green_weight, _mm_cvtps_pd(green))),
                      _mm_mul_pd(blue_weight, _mm_cvtps_pd(blue)));
  };
  const auto take_luminance = [&](std::size_t j, __m128d y) {
    luminance_max[j] = _mm_max_pd(y, luminance_max[j]);
    has_luminance[j] = _mm_or_pd(has_luminance[j], _mm_cmpord_pd(y, y));
  };
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  const __m128 infinite = _mm_set1_ps(infinity);
  const __m128 zero = _mm_setzero_ps();
  // The smallest of the lanes' largest luminances. A block whose pixels all lie below it changes
  // no luminance lane, and has_luminance is already set in every lane (a lane above -Inf took a
  // luminance that is not NaN).
  const auto smallest_luminance_max = [&]() {
    const __m128d m = _mm_min_pd(_mm_min_pd(luminance_max[0], luminance_max[1]),
                                 _mm_min_pd(luminance_max[2], luminance_max[3]));
    return _mm_cvtsd_f64(_mm_min_sd(m, _mm_unpackhi_pd(m, m)));
  };
  double below = smallest_luminance_max();
  for (std::size_t b = 0; b < blocks; ++b) {
    const float* const block = values + b * value_lanes;
    __m128 loaded[vectors];
    // Whether every value of the block is finite and not negative (-0.0 is not), and the
    // largest of them and 0 (a NaN keeps what maxps had).
    __m128 plain = _mm_castsi128_ps(_mm_set1_epi32(-1));
    __m128 largest = zero;
    for (std::size_t j = 0; j < vectors; ++j) {
      const __m128 v = _mm_loadu_ps(block + 4 * j);
      loaded[j] = v;
      plain = _mm_and_ps(plain, _mm_and_ps(_mm_cmpge_ps(v, zero), _mm_cmplt_ps(v, infinite)));
      largest = _mm_max_ps(v, largest);
    }
    if (_mm_movemask_ps(plain) == 0xF) {
      // What the general path below does with such values: every one is kept in the sum and
      // counted as finite, none as NaN or negative.
      const __m128i one = _mm_set1_epi32(1);
      for (std::size_t j = 0; j < vectors; ++j) {
        const __m128 v = loaded[j];
        min[j] = _mm_min_ps(v, min[j]);
        max[j] = _mm_max_ps(v, max[j]);
        sum_low[j] = _mm_add_pd(sum_low[j], _mm_cvtps_pd(v));
        sum_high[j] = _mm_add_pd(sum_high[j], _mm_cvtps_pd(_mm_movehl_ps(v, v)));
        finite[j] = _mm_add_epi32(finite[j], one);
      }
    } else {
      for (std::size_t j = 0; j < vectors; ++j) {
        const __m128 v = loaded[j];
        min[j] = _mm_min_ps(v, min[j]);
        max[j] = _mm_max_ps(v, max[j]);
        const __m128 is_finite = _mm_cmplt_ps(_mm_and_ps(v, magnitude), infinite);
        const __m128 kept = _mm_and_ps(v, is_finite);
        sum_low[j] = _mm_add_pd(sum_low[j], _mm_cvtps_pd(kept));
        sum_high[j] = _mm_add_pd(sum_high[j], _mm_cvtps_pd(_mm_movehl_ps(kept, kept)));
        // A true comparison is -1 in every bit.
        finite[j] = _mm_sub_epi32(finite[j], _mm_castps_si128(is_finite));
        nan[j] = _mm_sub_epi32(nan[j], _mm_castps_si128(_mm_cmpunord_ps(v, v)));
        negative[j] = _mm_sub_epi32(negative[j], _mm_castps_si128(_mm_cmplt_ps(v, zero)));
      }
    }
    // A pixel's luminance is at most its largest channel, or 0 if that is negative, times the
    // sum of the weights (1) and the rounding of three products and two sums in double (less
    // than 1 + 2^-50); bound is above that for every pixel of the block. A block that cannot
    // reach any lane's largest luminance is not looked at further.
    largest = _mm_max_ps(largest, _mm_movehl_ps(largest, largest));
    largest = _mm_max_ss(largest, _mm_shuffle_ps(largest, largest, _MM_SHUFFLE(1, 1, 1, 1)));
    const double bound = static_cast<double>(_mm_cvtss_f32(largest)) * (1.0 + 0x1p-40);
    if (bound < below) continue;
    // Four pixels at a time from r0 g0 b0 r1 | g1 b1 r2 g2 | b2 r3 g3 b3 into one vector per
    // channel, then two pixels per luminance lane vector.
    for (std::size_t group = 0; group < 2; ++group) {
      const __m128 a = loaded[3 * group], c = loaded[3 * group + 1], e = loaded[3 * group + 2];
      const __m128 red =
          _mm_shuffle_ps(_mm_shuffle_ps(a, a, _MM_SHUFFLE(0, 0, 3, 0)),
                         _mm_shuffle_ps(c, e, _MM_SHUFFLE(1, 1, 2, 2)), _MM_SHUFFLE(2, 0, 1, 0));
      const __m128 green =
          _mm_shuffle_ps(_mm_shuffle_ps(a, c, _MM_SHUFFLE(0, 0, 1, 1)),
                         _mm_shuffle_ps(c, e, _MM_SHUFFLE(2, 2, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0));
      const __m128 blue =
          _mm_shuffle_ps(_mm_shuffle_ps(a, c, _MM_SHUFFLE(1, 1, 2, 2)),
                         _mm_shuffle_ps(e, e, _MM_SHUFFLE(3, 3, 0, 0)), _MM_SHUFFLE(2, 0, 2, 0));
      take_luminance(2 * group, luminance(red, green, blue));
      take_luminance(2 * group + 1, luminance(_mm_movehl_ps(red, red), _mm_movehl_ps(green, green),
                                              _mm_movehl_ps(blue, blue)));
    }
    below = smallest_luminance_max();
  }
  for (std::size_t j = 0; j < pixel_lanes / 2; ++j) {
    _mm_storeu_pd(lanes.luminance_max + 2 * j, luminance_max[j]);
    const int mask = _mm_movemask_pd(has_luminance[j]);
    lanes.has_luminance[2 * j] = mask & 1;
    lanes.has_luminance[2 * j + 1] = (mask >> 1) & 1;
  }
  for (std::size_t j = 0; j < vectors; ++j) {
    _mm_storeu_ps(lanes.min + 4 * j, min[j]);
    _mm_storeu_ps(lanes.max + 4 * j, max[j]);
    _mm_storeu_pd(lanes.sum + 4 * j, sum_low[j]);
    _mm_storeu_pd(lanes.sum + 4 * j + 2, sum_high[j]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes.finite + 4 * j), finite[j]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes.nan + 4 * j), nan[j]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes.negative + 4 * j), negative[j]);
  }
}

// take_blocks with the values' lanes eight at a time, for processors with AVX2: the same
// operations lane by lane (vminps and vmaxps keep the second operand on a NaN as minps and
// maxps do; the comparisons are the same predicates), and the luminance exactly as take_blocks
// has it, on the same SSE2 lanes.
// The smallest of the lanes' largest luminances (none is NaN: a NaN luminance keeps the lane).
inline double smallest_luminance_max(const __m128d* luminance_max) {
  const __m128d m = _mm_min_pd(_mm_min_pd(luminance_max[0], luminance_max[1]),
                               _mm_min_pd(luminance_max[2], luminance_max[3]));
  return _mm_cvtsd_f64(_mm_min_sd(m, _mm_unpackhi_pd(m, m)));
}

// A float below t by more than a luminance can lie above its pixel's largest channel (a factor
// under 1 + 2^-50, see take_blocks), with the float's own rounding (2^-24) on top: a pixel whose
// channels are all below it has a luminance below t. 0 for a t too small for that margin, or
// -Inf; no channel, or 0, is below 0, so such a floor keeps every block.
inline float luminance_floor(double t) {
  if (!(t >= 0x1p-100)) return 0.0f;
  return static_cast<float>(t * (1.0 - 0x1p-20));
}

[[gnu::target("avx2")]] void take_blocks_avx2(const float* values, std::size_t blocks,
                                              run_lanes& lanes) {
  constexpr std::size_t vectors = value_lanes / 8;
  __m256 min[vectors], max[vectors];
  __m256d sum_low[vectors], sum_high[vectors];
  __m256i finite[vectors], nan[vectors], negative[vectors];
  for (std::size_t j = 0; j < vectors; ++j) {
    min[j] = _mm256_loadu_ps(lanes.min + 8 * j);
    max[j] = _mm256_loadu_ps(lanes.max + 8 * j);
    sum_low[j] = _mm256_loadu_pd(lanes.sum + 8 * j);
    sum_high[j] = _mm256_loadu_pd(lanes.sum + 8 * j + 4);
    finite[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes.finite + 8 * j));
    nan[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes.nan + 8 * j));
    negative[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes.negative + 8 * j));
  }
  __m128d luminance_max[pixel_lanes / 2], has_luminance[pixel_lanes / 2];
  for (std::size_t j = 0; j < pixel_lanes / 2; ++j) {
    luminance_max[j] = _mm_loadu_pd(lanes.luminance_max + 2 * j);
    has_luminance[j] = _mm_castsi128_pd(_mm_set_epi64x(lanes.has_luminance[2 * j + 1] != 0 ? -1 : 0,
                                                       lanes.has_luminance[2 * j] != 0 ? -1 : 0));
  }
  const __m128d red_weight = _mm_set1_pd(0.2126);
  const __m128d green_weight = _mm_set1_pd(0.7152);
  const __m128d blue_weight = _mm_set1_pd(0.0722);
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  const __m256 infinite = _mm256_set1_ps(infinity);
  const __m256 zero = _mm256_setzero_ps();
  // Plain blocks add one finite value to every lane; counted here, added at the end.
  std::int32_t plain_blocks = 0;
  // Every value of a plain block is finite and not negative (-0.0 goes the general way): its
  // bits, unsigned, are at most those of the largest float, and as floats they order as those
  // bits do, so their largest per lane is the largest value per lane.
  const __m256i plain_top = _mm256_set1_epi32(0x7F7FFFFF);
  __m256 below = _mm256_set1_ps(luminance_floor(smallest_luminance_max(luminance_max)));
  for (std::size_t b = 0; b < blocks; ++b) {
    const float* const block = values + b * value_lanes;
    __m256 loaded[vectors];
    for (std::size_t j = 0; j < vectors; ++j) loaded[j] = _mm256_loadu_ps(block + 8 * j);
    const __m256i top =
        _mm256_max_epu32(_mm256_max_epu32(_mm256_castps_si256(loaded[0]),
                                          _mm256_castps_si256(loaded[1])),
                         _mm256_castps_si256(loaded[2]));
    __m256 largest;
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_max_epu32(top, plain_top), plain_top)) ==
        -1) {
      for (std::size_t j = 0; j < vectors; ++j) {
        const __m256 v = loaded[j];
        min[j] = _mm256_min_ps(v, min[j]);
        max[j] = _mm256_max_ps(v, max[j]);
        sum_low[j] = _mm256_add_pd(sum_low[j], _mm256_cvtps_pd(_mm256_castps256_ps128(v)));
        sum_high[j] = _mm256_add_pd(sum_high[j], _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1)));
      }
      ++plain_blocks;
      largest = _mm256_castsi256_ps(top);
    } else {
      largest = zero;
      for (std::size_t j = 0; j < vectors; ++j) {
        const __m256 v = loaded[j];
        min[j] = _mm256_min_ps(v, min[j]);
        max[j] = _mm256_max_ps(v, max[j]);
        const __m256 is_finite =
            _mm256_cmp_ps(_mm256_and_ps(v, magnitude), infinite, _CMP_LT_OQ);
        const __m256 kept = _mm256_and_ps(v, is_finite);
        sum_low[j] = _mm256_add_pd(sum_low[j], _mm256_cvtps_pd(_mm256_castps256_ps128(kept)));
        sum_high[j] =
            _mm256_add_pd(sum_high[j], _mm256_cvtps_pd(_mm256_extractf128_ps(kept, 1)));
        finite[j] = _mm256_sub_epi32(finite[j], _mm256_castps_si256(is_finite));
        nan[j] = _mm256_sub_epi32(nan[j], _mm256_castps_si256(_mm256_cmp_ps(v, v, _CMP_UNORD_Q)));
        negative[j] =
            _mm256_sub_epi32(negative[j], _mm256_castps_si256(_mm256_cmp_ps(v, zero, _CMP_LT_OQ)));
        largest = _mm256_max_ps(v, largest);
      }
    }
    // Every pixel's largest channel (or 0) below the floor: no lane's luminance changes.
    if (_mm256_movemask_ps(_mm256_cmp_ps(largest, below, _CMP_LT_OQ)) == 0xFF) continue;
    const __m128 quarter[6] = {_mm256_castps256_ps128(loaded[0]), _mm256_extractf128_ps(loaded[0], 1),
                               _mm256_castps256_ps128(loaded[1]), _mm256_extractf128_ps(loaded[1], 1),
                               _mm256_castps256_ps128(loaded[2]), _mm256_extractf128_ps(loaded[2], 1)};
    for (std::size_t group = 0; group < 2; ++group) {
      const __m128 a = quarter[3 * group], c = quarter[3 * group + 1], e = quarter[3 * group + 2];
      const __m128 red =
          _mm_shuffle_ps(_mm_shuffle_ps(a, a, _MM_SHUFFLE(0, 0, 3, 0)),
                         _mm_shuffle_ps(c, e, _MM_SHUFFLE(1, 1, 2, 2)), _MM_SHUFFLE(2, 0, 1, 0));
      const __m128 green =
          _mm_shuffle_ps(_mm_shuffle_ps(a, c, _MM_SHUFFLE(0, 0, 1, 1)),
                         _mm_shuffle_ps(c, e, _MM_SHUFFLE(2, 2, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0));
      const __m128 blue =
          _mm_shuffle_ps(_mm_shuffle_ps(a, c, _MM_SHUFFLE(1, 1, 2, 2)),
                         _mm_shuffle_ps(e, e, _MM_SHUFFLE(3, 3, 0, 0)), _MM_SHUFFLE(2, 0, 2, 0));
      for (std::size_t half = 0; half < 2; ++half) {
        const __m128 r = half == 0 ? red : _mm_movehl_ps(red, red);
        const __m128 g = half == 0 ? green : _mm_movehl_ps(green, green);
        const __m128 bl = half == 0 ? blue : _mm_movehl_ps(blue, blue);
        const __m128d y = _mm_add_pd(_mm_add_pd(_mm_mul_pd(red_weight, _mm_cvtps_pd(r)),
                                                _mm_mul_pd(green_weight, _mm_cvtps_pd(g))),
                                     _mm_mul_pd(blue_weight, _mm_cvtps_pd(bl)));
        const std::size_t j = 2 * group + half;
        luminance_max[j] = _mm_max_pd(y, luminance_max[j]);
        has_luminance[j] = _mm_or_pd(has_luminance[j], _mm_cmpord_pd(y, y));
      }
    }
    below = _mm256_set1_ps(luminance_floor(smallest_luminance_max(luminance_max)));
  }
  for (std::size_t j = 0; j < pixel_lanes / 2; ++j) {
    _mm_storeu_pd(lanes.luminance_max + 2 * j, luminance_max[j]);
    const int mask = _mm_movemask_pd(has_luminance[j]);
    lanes.has_luminance[2 * j] = mask & 1;
    lanes.has_luminance[2 * j + 1] = (mask >> 1) & 1;
  }
  for (std::size_t j = 0; j < vectors; ++j) {
    _mm256_storeu_ps(lanes.min + 8 * j, min[j]);
    _mm256_storeu_ps(lanes.max + 8 * j, max[j]);
    _mm256_storeu_pd(lanes.sum + 8 * j, sum_low[j]);
    _mm256_storeu_pd(lanes.sum + 8 * j + 4, sum_high[j]);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes.finite + 8 * j),
                        _mm256_add_epi32(finite[j], _mm256_set1_epi32(plain_blocks)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes.nan + 8 * j), nan[j]);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes.negative + 8 * j), negative[j]);
  }
}

std::atomic<bool> wide_allowed{true};

bool processor_has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

// The widest path the processor has and the caller allows.
void take_blocks_widest(const float* values, std::size_t blocks, run_lanes& lanes) {
  static const bool avx2 = processor_has_avx2();
  if (avx2 && wide_allowed.load(std::memory_order_relaxed)) {
    take_blocks_avx2(values, blocks, lanes);
  } else {
    take_blocks(values, blocks, lanes);
  }
}
#endif

// A run's partial from its lanes, once all of its count pixels are in them.
void reduce_lanes(const run_lanes& lanes, std::size_t count, run_partial& run) {
  run = run_partial{};
  for (std::size_t l = 0; l < value_lanes; ++l) {
    channel_partial& c = run.channels[l % 3];
    c.min = std::min(c.min, lanes.min[l]);
    c.max = std::max(c.max, lanes.max[l]);
    c.sum += lanes.sum[l];
    c.finite += lanes.finite[l];
    c.nan += lanes.nan[l];
    c.negative += lanes.negative[l];
  }
  for (channel_partial& c : run.channels) {
    c.infinite = static_cast<std::int64_t>(count) - c.finite - c.nan;
  }
  for (std::size_t l = 0; l < pixel_lanes; ++l) {
    if (lanes.has_luminance[l] == 0) continue;
    if (!run.has_luminance || lanes.luminance_max[l] > run.luminance_max) {
      run.luminance_max = lanes.luminance_max[l];
      run.has_luminance = true;
    }
  }
}

// vector: whole blocks' values through take_blocks where there is one; otherwise, and for the
// reference, value by value through take.
void gather_run(const color* pixels, std::size_t begin, std::size_t end, run_partial& run,
                bool vector) {
  run_lanes lanes;
  const color* const first = pixels + begin;
  const auto* const values = reinterpret_cast<const float*>(first);
  const std::size_t count = end - begin;
  const std::size_t whole = count / pixel_lanes * pixel_lanes;
#if defined(__x86_64__)
  if (vector) take_blocks_widest(values, whole / pixel_lanes, lanes);
#else
  vector = false;
#endif
  for (std::size_t i = 0; i < whole && !vector; i += pixel_lanes) {
    const float* const block = values + 3 * i;
    for (std::size_t l = 0; l < value_lanes; ++l) lanes.take(l, block[l]);
    for (std::size_t l = 0; l < pixel_lanes; ++l) lanes.take_luminance(l, first[i + l]);
  }
  // The last pixels fill the first lanes of one more block.
  for (std::size_t l = 0; l < 3 * (count - whole); ++l) lanes.take(l, values[3 * whole + l]);
  for (std::size_t l = 0; l < count - whole; ++l) lanes.take_luminance(l, first[whole + l]);
  reduce_lanes(lanes, count, run);
}

// Adds a later run to the total of the runs before it; the total's brightest run stays the
// first of those with the largest luminance.
void combine(run_partial& total, const run_partial& later, std::size_t later_index,
             std::size_t& brightest_run) {
  for (int k = 0; k < 3; ++k) {
    channel_partial& t = total.channels[k];
    const channel_partial& l = later.channels[k];
    t.min = std::min(t.min, l.min);
    t.max = std::max(t.max, l.max);
    t.sum += l.sum;
    t.finite += l.finite;
    t.nan += l.nan;
    t.infinite += l.infinite;
    t.negative += l.negative;
  }
  if (later.has_luminance && (!total.has_luminance || later.luminance_max > total.luminance_max)) {
    total.luminance_max = later.luminance_max;
    total.has_luminance = true;
    brightest_run = later_index;
  }
}

// The first pixel of the brightest run whose luminance is the largest: the lanes kept only the
// value.
std::int64_t first_brightest(const color* pixels, std::size_t count, std::size_t run,
                             double luminance_max) {
  const std::size_t end = std::min(count, (run + 1) * run_length);
  for (std::size_t i = run * run_length; i < end; ++i) {
    if (luminance_of(pixels[i]) == luminance_max) return static_cast<std::int64_t>(i);
  }
  return -1;
}

picture_statistics finish(const run_partial& total, std::int64_t brightest, std::int32_t width) {
  constexpr float no_value = std::numeric_limits<float>::quiet_NaN();
  picture_statistics result;
  for (int k = 0; k < 3; ++k) {
    const channel_partial& p = total.channels[k];
    channel_statistics& c = result.channels[static_cast<std::size_t>(k)];
    const bool any_value = p.finite + p.infinite > 0;
    c.min = any_value ? p.min : no_value;
    c.max = any_value ? p.max : no_value;
    c.mean = p.finite > 0 ? p.sum / static_cast<double>(p.finite)
                          : std::numeric_limits<double>::quiet_NaN();
    c.nan_count = p.nan;
    c.infinite_count = p.infinite;
    c.negative_count = p.negative;
  }
  if (total.has_luminance && brightest >= 0) {
    result.luminance_max = total.luminance_max;
    result.luminance_max_x = static_cast<std::int32_t>(brightest % width);
    result.luminance_max_y = static_cast<std::int32_t>(brightest / width);
  } else {
    result.luminance_max = std::numeric_limits<double>::quiet_NaN();
  }
  return result;
}

std::size_t pixel_count(const color* pixels, std::int32_t width, std::int32_t height) {
  if (pixels == nullptr || width < 1 || height < 1) return 0;
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

// Run after run on the calling thread; vector as for gather_run.
picture_statistics gather_in_order(const color* pixels, std::int32_t width, std::int32_t height,
                                   bool vector) {
  const std::size_t count = pixel_count(pixels, width, height);
  run_partial total;
  run_partial run;
  std::size_t brightest_run = 0;
  for (std::size_t r = 0; r * run_length < count; ++r) {
    gather_run(pixels, r * run_length, std::min(count, (r + 1) * run_length), run, vector);
    combine(total, run, r, brightest_run);
  }
  const std::int64_t brightest =
      total.has_luminance ? first_brightest(pixels, count, brightest_run, total.luminance_max) : -1;
  return finish(total, brightest, width);
}

// The statistics gathered piece by piece while the tone pass goes over the store, each piece
// just before it is toned. The runs are gather_run's: a range of the pass is whole runs, so each
// run is taken by one thread, piece after piece, into lanes of its own, and the lanes see the
// same values in the same order as gather_run's, whatever the pieces. Only the brightest pixel
// cannot be looked for afterwards, among values since toned: whenever a piece raises its run's
// largest luminance, that piece is searched for the first pixel with the new value, which no
// earlier pixel of the run reaches.
class gathering_look_ahead final : public tone_look_ahead {
 public:
  struct run_state {
    run_lanes lanes;
    double luminance_max = 0.0;
    bool has_luminance = false;
    std::int64_t brightest = -1;
  };

  gathering_look_ahead(const color* pixels, std::size_t count, run_state* runs)
      : pixels_(pixels), count_(count), runs_(runs) {}

  std::size_t range_multiple() const override { return run_length; }

  void look(std::size_t begin, std::size_t end) override {
    while (begin < end) {
      const std::size_t run = begin / run_length;
      const std::size_t piece_end = std::min(end, (run + 1) * run_length);
      take_piece(run, begin, piece_end);
      begin = piece_end;
    }
  }

  picture_statistics finish_all(std::int32_t width) const {
    run_partial total;
    run_partial run;
    std::size_t brightest_run = 0;
    for (std::size_t r = 0; r * run_length < count_; ++r) {
      reduce_lanes(runs_[r].lanes, std::min(count_, (r + 1) * run_length) - r * run_length, run);
      combine(total, run, r, brightest_run);
    }
    return finish(total, total.has_luminance ? runs_[brightest_run].brightest : -1, width);
  }

 private:
  // [begin, end) lies within the run.
  void take_piece(std::size_t run, std::size_t begin, std::size_t end) {
    run_state& state = runs_[run];
    run_lanes& lanes = state.lanes;
    const std::size_t start = run * run_length;
    const auto* const values = reinterpret_cast<const float*>(pixels_);
    const auto take_pixel = [&](std::size_t i) {
      const std::size_t l = (i - start) % pixel_lanes;
      for (std::size_t k = 0; k < 3; ++k) lanes.take(3 * l + k, values[3 * i + k]);
      lanes.take_luminance(l, pixels_[i]);
    };
    std::size_t i = begin;
    // Up to the next whole block of the run's lanes, then whole blocks, then the rest.
    for (; i < end && (i - start) % pixel_lanes != 0; ++i) take_pixel(i);
    const std::size_t blocks = (end - i) / pixel_lanes;
#if defined(__x86_64__)
    take_blocks_widest(values + 3 * i, blocks, lanes);
    i += blocks * pixel_lanes;
#else
    for (const std::size_t whole_end = i + blocks * pixel_lanes; i < whole_end; ++i) take_pixel(i);
#endif
    for (; i < end; ++i) take_pixel(i);

    bool has_luminance = false;
    double luminance_max = 0.0;
    for (std::size_t l = 0; l < pixel_lanes; ++l) {
      if (lanes.has_luminance[l] == 0) continue;
      if (!has_luminance || lanes.luminance_max[l] > luminance_max) {
        luminance_max = lanes.luminance_max[l];
        has_luminance = true;
      }
    }
    if (!has_luminance || (state.has_luminance && !(luminance_max > state.luminance_max))) return;
    state.luminance_max = luminance_max;
    state.has_luminance = true;
    // Only the lanes that reached the new value hold pixels with it, and they reached it in
    // this piece: the first such pixel of each of those lanes, and the first of those.
    std::int64_t brightest = -1;
    for (std::size_t l = 0; l < pixel_lanes; ++l) {
      if (lanes.has_luminance[l] == 0 || !(lanes.luminance_max[l] == luminance_max)) continue;
      // The piece's first pixel of lane l.
      std::size_t p = begin + (l + pixel_lanes - (begin - start) % pixel_lanes) % pixel_lanes;
      for (; p < end; p += pixel_lanes) {
        if (luminance_of(pixels_[p]) == luminance_max) {
          const auto found = static_cast<std::int64_t>(p);
          if (brightest < 0 || found < brightest) brightest = found;
          break;
        }
      }
    }
    state.brightest = brightest;
  }

  const color* pixels_;
  std::size_t count_;
  run_state* runs_;
};

}  // namespace

picture_statistics gather_statistics_in_order(const color* pixels, std::int32_t width,
                                              std::int32_t height) {
  return gather_in_order(pixels, width, height, false);
}

picture_statistics gather_statistics(const color* pixels, std::int32_t width,
                                     std::int32_t height) {
  const std::size_t count = pixel_count(pixels, width, height);
  const std::size_t runs = (count + run_length - 1) / run_length;
  if (runs <= 1) return gather_in_order(pixels, width, height, true);
  const std::unique_ptr<run_partial[]> partials(new (std::nothrow) run_partial[runs]);
  if (partials == nullptr) return gather_in_order(pixels, width, height, true);

  run_partial* const partial = partials.get();
  run_in_parallel(runs, 1, [=](std::size_t first, std::size_t last) {
    for (std::size_t r = first; r < last; ++r) {
      gather_run(pixels, r * run_length, std::min(count, (r + 1) * run_length), partial[r], true);
    }
  });
  run_partial total;
  std::size_t brightest_run = 0;
  for (std::size_t r = 0; r < runs; ++r) combine(total, partial[r], r, brightest_run);
  const std::int64_t brightest =
      total.has_luminance ? first_brightest(pixels, count, brightest_run, total.luminance_max) : -1;
  return finish(total, brightest, width);
}

picture_statistics set_tone_gathering_statistics(bmp_float& picture, float gamma,
                                                 float exposure) {
  const std::size_t count = pixel_count(picture.pixels, picture.width, picture.height);
  const std::size_t runs = (count + run_length - 1) / run_length;
  using run_state = gathering_look_ahead::run_state;
  const std::unique_ptr<run_state[]> states(runs == 0 ? nullptr : new (std::nothrow)
                                                                      run_state[runs]);
  if (states == nullptr) {
    // Nothing to gather, or no room to gather it in the pass: first the statistics, then the
    // tone.
    const picture_statistics statistics =
        gather_statistics(picture.pixels, picture.width, picture.height);
    picture.set_tone(gamma, exposure);
    return statistics;
  }
  picture.gamma = gamma;
  picture.exposure = exposure;
  gathering_look_ahead ahead(picture.pixels, count, states.get());
  tone_pass(picture.pixels, count, gamma, exposure, ahead);
  return ahead.finish_all(picture.width);
}

void allow_wide_statistics(bool allowed) {
#if defined(__x86_64__)
  wide_allowed.store(allowed, std::memory_order_relaxed);
#else
  (void)allowed;
#endif
}
