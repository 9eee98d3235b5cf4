#include "view/start_mode.h"

std::int32_t start_mode(bool says_latlong, std::int32_t width, std::int32_t height) {
  if (says_latlong) return 2;
  // In 64 bits, so that no height doubles past the range of the width.
  const bool twice_as_wide =
      height > 0 && static_cast<std::int64_t>(width) == 2 * static_cast<std::int64_t>(height);
  return twice_as_wide ? 2 : 1;
}
