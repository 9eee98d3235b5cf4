// Band scheduling of the render step.
#include "view/render_bands.h"

#include <algorithm>
#include <atomic>
#include <cstddef>

#include "image/worker_pool.h"

// Rows [0, height) in bands of band_rows, handed out one at a time to the pool's threads as they
// come free: what a row costs depends on where it looks (a latitude-longitude view near a pole
// crosses many more picture rows), and a thread that the system holds back leaves the remaining
// bands to the others. Every pixel depends only on its position, so any order gives the same
// bytes.
bool fill_in_bands(std::int32_t height,
                   const std::function<void(std::int32_t begin, std::int32_t end)>& fill,
                   render_stop stop) {
  constexpr std::int32_t band_rows = 32;
  const std::size_t bands = static_cast<std::size_t>((height + band_rows - 1) / band_rows);
  std::atomic<std::size_t> next_band{0};
  std::atomic<bool> stopped{false};
  run_in_parallel(std::min(bands, worker_count()), 1, [&](std::size_t, std::size_t) {
    for (std::size_t band; (band = next_band.fetch_add(1)) < bands;) {
      if (stop != nullptr && stop()) {
        stopped.store(true, std::memory_order_relaxed);
        return;
      }
      const std::int32_t begin = static_cast<std::int32_t>(band) * band_rows;
      fill(begin, std::min(height, begin + band_rows));
    }
  });
  return !stopped.load(std::memory_order_relaxed);
}
