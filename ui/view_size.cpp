#include "ui/view_size.h"

#include <errno.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "image/checked_byte_count.h"
#include "platform/exec.h"
#include "view/display_buffer.h"
#include "view/view_state.h"

namespace {

// The last size that could not be had, so that the window's further resize messages at that
// size say nothing more.
std::int32_t refused_width = 0, refused_height = 0;

}  // namespace

bool resize_view(std::int32_t width, std::int32_t height) {
  if (width < 1 || height < 1) return true;
  if (width == display_width && height == display_height) return true;
  // 0 when width * height * 4 is more than any allocation can be (PTRDIFF_MAX bytes).
  const std::size_t bytes = checked_byte_count(width, height, sizeof(std::uint32_t), PTRDIFF_MAX);
  auto* buffer = bytes != 0 ? static_cast<std::uint32_t*>(AllocVec(bytes, MEMF_CLEAR)) : nullptr;
  if (buffer == nullptr) {
    if (width != refused_width || height != refused_height)
      std::fprintf(stderr, "%s: cannot get memory for a view of %d x %d; it stays %d x %d\n",
                   program_invocation_short_name, width, height, display_width, display_height);
    refused_width = width;
    refused_height = height;
    return false;
  }
  refused_width = refused_height = 0;
  // The same horizontal field of view: the image plane's distance grows with the width.
  if (display_width >= 1)
    focal_length = focal_length * (static_cast<float>(width) / static_cast<float>(display_width));
  FreeVec(display_buffer);
  display_buffer = buffer;
  display_width = width;
  display_height = height;
  redraw_needed = 1;
  return true;
}
