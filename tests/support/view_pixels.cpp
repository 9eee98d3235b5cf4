// A view found in a screenshot by comparing whole rows.
#include "tests/support/view_pixels.h"

#include <cstddef>
#include <cstring>

std::optional<std::pair<int, int>> find_view(const std::vector<std::uint32_t>& shot, int shot_width,
                                             int shot_height,
                                             const std::vector<std::uint32_t>& view, int view_width,
                                             int view_height) {
  // A screenshot that failed after its size was known comes back empty.
  if (shot.size() < static_cast<std::size_t>(shot_width) * shot_height ||
      view.size() < static_cast<std::size_t>(view_width) * view_height)
    return std::nullopt;
  for (int oy = 0; oy + view_height <= shot_height; ++oy)
    for (int ox = 0; ox + view_width <= shot_width; ++ox) {
      bool same = true;
      for (int y = 0; y < view_height && same; ++y)
        same = std::memcmp(&shot[static_cast<std::size_t>(oy + y) * shot_width + ox],
                           &view[static_cast<std::size_t>(y) * view_width],
                           static_cast<std::size_t>(view_width) * 4) == 0;
      if (same) return std::make_pair(ox, oy);
    }
  return std::nullopt;
}
