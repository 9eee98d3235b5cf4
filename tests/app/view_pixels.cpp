// The display buffer's red, green, blue bytes turned into the 0xRRGGBB values of a screenshot.
#include "tests/app/view_pixels.h"

#include <cstddef>
#include <cstring>

#include "app/display_buffer.h"
#include "app/render_view.h"

// Points the shared display variables at a local buffer, runs the render step and repacks its
// bytes in place. find_view then slides such a view over a screenshot, row by row from the top
// left, and gives the first exact match. The variables must be set before render_view() runs.
std::vector<std::uint32_t> rendered_view(std::int32_t width, std::int32_t height) {
  std::vector<std::uint32_t> buffer(static_cast<std::size_t>(width) * height);
  display_width = width;
  display_height = height;
  display_buffer = buffer.data();
  render_view();
  // The buffer goes to the caller, so a pointer left here could dangle.
  display_buffer = nullptr;
  for (std::uint32_t& pixel : buffer) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(&pixel);
    // Reading bytes in memory order suits either endianness: 0x11, 0x22, 0x33 become 0x112233, and
    // the fourth byte is dropped.
    pixel = static_cast<std::uint32_t>(b[0]) << 16 | static_cast<std::uint32_t>(b[1]) << 8 | b[2];
  }
  return buffer;
}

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
      // Stops at the first differing row; memcmp takes in the top byte too, so it must match.
      for (int y = 0; y < view_height && same; ++y)
        same = std::memcmp(&shot[static_cast<std::size_t>(oy + y) * shot_width + ox],
                           &view[static_cast<std::size_t>(y) * view_width],
                           static_cast<std::size_t>(view_width) * 4) == 0;
      if (same) return std::make_pair(ox, oy);
    }
  return std::nullopt;
}
