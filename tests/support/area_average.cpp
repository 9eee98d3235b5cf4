// The average one axis at a time: the rows shrunk across first, then the columns of those down.
#include "tests/support/area_average.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace {

// For each of dest pixels along an axis of source pixels, the source pixels it covers and the
// share of it that each covers.
std::vector<std::vector<std::pair<int, double>>> shrinking_taps(int source, int dest) {
  std::vector<std::vector<std::pair<int, double>>> taps(static_cast<std::size_t>(dest));
  for (int x = 0; x < dest; ++x) {
    const double from = static_cast<double>(x) * source / dest;
    const double to = static_cast<double>(x + 1) * source / dest;
    for (int i = static_cast<int>(from); i < source && i < to; ++i)
      taps[static_cast<std::size_t>(x)].push_back(
          {i, (std::min<double>(to, i + 1) - std::max<double>(from, i)) / (to - from)});
  }
  return taps;
}

}  // namespace

std::vector<double> area_average(const std::vector<std::uint32_t>& view, int width, int height,
                                 int dest_width, int dest_height) {
  const auto across = shrinking_taps(width, dest_width);
  const auto down = shrinking_taps(height, dest_height);
  std::vector<double> rows(static_cast<std::size_t>(dest_width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < dest_width; ++x)
      for (auto [i, w] : across[static_cast<std::size_t>(x)])
        for (int k = 0; k < 3; ++k)
          rows[(static_cast<std::size_t>(y) * dest_width + x) * 3 + k] +=
              w * (view[static_cast<std::size_t>(y) * width + i] >> (16 - 8 * k) & 0xFF);
  std::vector<double> out(static_cast<std::size_t>(dest_width) * dest_height * 3);
  for (int y = 0; y < dest_height; ++y)
    for (auto [j, w] : down[static_cast<std::size_t>(y)])
      for (int x = 0; x < dest_width; ++x)
        for (int k = 0; k < 3; ++k)
          out[(static_cast<std::size_t>(y) * dest_width + x) * 3 + k] +=
              w * rows[(static_cast<std::size_t>(j) * dest_width + x) * 3 + k];
  return out;
}
