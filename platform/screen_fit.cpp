// Fitting windows to screens. Sizes are worked out in 64-bit integers, so that no product of
// two sides can overflow.
#include "platform/screen_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

QSize largest_fitting(QSize shape, QSize room) {
  const std::int64_t width = std::max(shape.width(), 1), height = std::max(shape.height(), 1);
  const std::int64_t room_width = std::max(room.width(), 1),
                     room_height = std::max(room.height(), 1);
  if (width <= room_width && height <= room_height)
    return {static_cast<int>(width), static_cast<int>(height)};
  // The width binds when room_width / width <= room_height / height.
  if (room_width * height <= room_height * width) {
    const std::int64_t fitted = (2 * room_width * height + width) / (2 * width);  // rounded
    return {static_cast<int>(room_width),
            static_cast<int>(std::clamp<std::int64_t>(fitted, 1, room_height))};
  }
  const std::int64_t fitted = (2 * room_height * width + height) / (2 * height);
  return {static_cast<int>(std::clamp<std::int64_t>(fitted, 1, room_width)),
          static_cast<int>(room_height)};
}

QSize fitted_inside(QSize shape, QSize frame, QSize beside, QSize room, double ratio) {
  // The device pixels that the room's Qt pixels beside the object leave for its inside.
  auto inside_of = [ratio](int room_side, int beside_side, int frame_side) {
    const std::int64_t left = std::int64_t{room_side} - beside_side;
    return static_cast<int>(std::clamp<std::int64_t>(
        static_cast<std::int64_t>(std::floor(static_cast<double>(left) * ratio)) - frame_side,
        1, INT32_MAX));
  };
  return largest_fitting(shape, {inside_of(room.width(), beside.width(), frame.width()),
                                 inside_of(room.height(), beside.height(), frame.height())});
}

QSize bounded_size(QSize wanted, QSize minimum, QSize room) {
  return wanted.boundedTo(room).expandedTo(minimum);
}

int most_covered_area(const QRect& frame, const std::vector<QRect>& areas) {
  int best = -1;
  std::int64_t best_pixels = 0;
  for (std::size_t i = 0; i < areas.size(); ++i) {
    const QRect shared = frame.intersected(areas[i]);
    const std::int64_t pixels = std::int64_t{shared.width()} * shared.height();
    if (!shared.isEmpty() && pixels > best_pixels) {
      best = static_cast<int>(i);
      best_pixels = pixels;
    }
  }
  return best;
}
