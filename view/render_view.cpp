// The render step: camera matrix, pending tone change, then every pixel of the display buffer in
// one of three modes. The mode is chosen once per step.
//
// The buffer is filled by the row fills (stretch_fill, view_fill), their rows shared out among
// the worker pool in bands (render_bands), which a stop request ends between two bands. The
// straight per-pixel loops that they equal byte for byte are render_view_reference.
#include "view/render_view.h"

#include <cstdint>
#include <vector>

#include "view/camera.h"
#include "view/display_buffer.h"
#include "view/stretch_fill.h"
#include "view/tone_request.h"
#include "view/view_fill.h"
#include "view/view_state.h"
#include "view/viewed_picture.h"
#include "image/bmp_float.h"

namespace {

// Mode 0 through the row fill.
bool stretch_picture(render_stop stop) {
  const std::vector<std::int32_t> columns = stretch_columns(picture.width, display_width);
  const stretch_fill_job job{picture.pixels,
                             picture.width,
                             picture.height,
                             columns.data(),
                             display_width,
                             display_height,
                             pixel_packing::display_rgb0};
  return fill_in_bands(
      display_height,
      [&job](std::int32_t begin, std::int32_t end) {
        fill_stretched_rows(job, begin, end, display_buffer);
      },
      stop);
}

// Modes 1 and 2 through the row fill, for a float picture. Afterwards the last pixel goes once
// more through the per-pixel path, so that camera_ray and the lookups of the environment and of
// the picture end as the straight loop leaves them.
bool fill_view_rows_of(const bmp_float& source, const matrix3& orientation, std::int32_t mode,
                       std::uint32_t* pixels, pixel_packing packing, render_stop stop) {
  const view_fill_job job{source.pixels, source.width,   source.height, orientation, focal_length,
                          display_width, display_height, mode,          packing};
  const bool done = fill_in_bands(
      display_height,
      [&job, pixels](std::int32_t begin, std::int32_t end) {
        fill_view_rows(job, begin, end, pixels);
      },
      stop);
  view_color(display_width - 1, display_height - 1);
  return done;
}

// The picture that the current mode looks into, with its orientation; null when the mode is
// not 1 or 2 or its environment has nothing to sample.
bitmap* seen_picture(const matrix3** orientation) {
  if (render_mode == 1 && can_sample(lightmap.picture)) {
    *orientation = &lightmap.orientation;
    return lightmap.picture;
  }
  if (render_mode == 2 && can_sample(spheremap.picture)) {
    *orientation = &spheremap.orientation;
    return spheremap.picture;
  }
  return nullptr;
}

// The view of seen into pixels; false when stop ended it early.
bool fill_view_of(bitmap& seen, const matrix3& orientation, std::uint32_t* pixels,
                  pixel_packing packing, render_stop stop) {
  // Only a float picture has a row fill; any other goes through its own sample.
  auto* source = dynamic_cast<bmp_float*>(&seen);
  if (source == nullptr) {
    fill_view_reference(pixels, packing);
    return true;
  }
  return fill_view_rows_of(*source, orientation, render_mode, pixels, packing, stop);
}

}  // namespace

bool render_step(const std::function<bool()>& stretch,
                 const std::function<bool(std::uint32_t* pixels, pixel_packing packing)>& view) {
  update_orientation();
  apply_tone_request();
  if (!display_has_pixels()) return true;
  switch (render_mode) {
    case 0:
      return !can_sample(&picture) || stretch();
    case 1:
    case 2:
      return view(display_buffer, pixel_packing::display_rgb0);
    default:
      // Any other mode leaves the buffer as it is.
      return true;
  }
}

void render_view() {
  render_view(nullptr);
}

bool render_view(render_stop stop) {
  return render_step([stop] { return stretch_picture(stop); },
                     [stop](std::uint32_t* pixels, pixel_packing packing) {
                       const matrix3* orientation = nullptr;
                       bitmap* seen = seen_picture(&orientation);
                       return seen == nullptr ||
                              fill_view_of(*seen, *orientation, pixels, packing, stop);
                     });
}

bool fill_view(std::uint32_t* pixels, pixel_packing packing) {
  if (display_width < 1 || display_height < 1) return false;
  const matrix3* orientation = nullptr;
  bitmap* seen = seen_picture(&orientation);
  if (seen == nullptr) return false;
  fill_view_of(*seen, *orientation, pixels, packing, nullptr);
  return true;
}
