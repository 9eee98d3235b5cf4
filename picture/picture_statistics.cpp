// The statistics of a store, run by run.
//
// Each run of run_length pixels (the last one shorter) is gathered into a partial result of its
// own, and the partials are combined first to last. The runs do not follow the number of
// workers, so neither do the sums: whatever thread gathered a run, the additions happen in the
// same order. The partials are allocated on the calling thread; the bodies allocate nothing.
#include "picture/picture_statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>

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
  std::int64_t luminance_index = -1;  // pixel index of luminance_max; -1 while there is none
};

inline void take(float v, channel_partial& p) {
  if (std::isnan(v)) {
    ++p.nan;
    return;
  }
  if (v < p.min) p.min = v;
  if (v > p.max) p.max = v;
  if (std::isinf(v)) {
    ++p.infinite;
  } else {
    p.sum += static_cast<double>(v);
    ++p.finite;
  }
  p.negative += v < 0.0f ? 1 : 0;
}

void gather_run(const color* pixels, std::size_t begin, std::size_t end, run_partial& run) {
  run = run_partial{};
  for (std::size_t i = begin; i < end; ++i) {
    const color& c = pixels[i];
    take(c.red, run.channels[0]);
    take(c.green, run.channels[1]);
    take(c.blue, run.channels[2]);
    const double y = luminance_of(c);
    // Strictly greater: on a tie the earlier pixel stays.
    if (!std::isnan(y) && (run.luminance_index < 0 || y > run.luminance_max)) {
      run.luminance_max = y;
      run.luminance_index = static_cast<std::int64_t>(i);
    }
  }
}

// Adds a later run to the total of the runs before it.
void combine(run_partial& total, const run_partial& later) {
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
  if (later.luminance_index >= 0 &&
      (total.luminance_index < 0 || later.luminance_max > total.luminance_max)) {
    total.luminance_max = later.luminance_max;
    total.luminance_index = later.luminance_index;
  }
}

picture_statistics finish(const run_partial& total, std::int32_t width) {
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
  if (total.luminance_index >= 0) {
    result.luminance_max = total.luminance_max;
    result.luminance_max_x = static_cast<std::int32_t>(total.luminance_index % width);
    result.luminance_max_y = static_cast<std::int32_t>(total.luminance_index / width);
  } else {
    result.luminance_max = std::numeric_limits<double>::quiet_NaN();
  }
  return result;
}

std::size_t pixel_count(const color* pixels, std::int32_t width, std::int32_t height) {
  if (pixels == nullptr || width < 1 || height < 1) return 0;
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

}  // namespace

picture_statistics gather_statistics_in_order(const color* pixels, std::int32_t width,
                                              std::int32_t height) {
  const std::size_t count = pixel_count(pixels, width, height);
  run_partial total;
  run_partial run;
  for (std::size_t begin = 0; begin < count; begin += run_length) {
    gather_run(pixels, begin, std::min(count, begin + run_length), run);
    combine(total, run);
  }
  return finish(total, width);
}

picture_statistics gather_statistics(const color* pixels, std::int32_t width,
                                     std::int32_t height) {
  const std::size_t count = pixel_count(pixels, width, height);
  const std::size_t runs = (count + run_length - 1) / run_length;
  if (runs <= 1) return gather_statistics_in_order(pixels, width, height);
  const std::unique_ptr<run_partial[]> partials(new (std::nothrow) run_partial[runs]);
  if (partials == nullptr) return gather_statistics_in_order(pixels, width, height);

  run_partial* const partial = partials.get();
  run_in_parallel(runs, 1, [=](std::size_t first, std::size_t last) {
    for (std::size_t r = first; r < last; ++r) {
      gather_run(pixels, r * run_length, std::min(count, (r + 1) * run_length), partial[r]);
    }
  });
  run_partial total;
  for (std::size_t r = 0; r < runs; ++r) combine(total, partial[r]);
  return finish(total, width);
}
