// The render step: camera matrix, pending tone change, then every pixel of the display buffer in
// one of three modes. The mode is chosen once per step.
//
// The buffer is filled by the row fills (stretch_fill, view_fill), their rows shared out among
// the worker pool in bands (render_bands). The straight per-pixel loops that they equal byte for
// byte are render_view_reference.
#include "view/render_view.h"

#include <cstdint>
#include <vector>

#include "view/camera.h"
#include "view/display_buffer.h"
#include "view/render_bands.h"
#include "view/stretch_fill.h"
#include "view/tone_request.h"
#include "view/view_fill.h"
#include "view/view_state.h"
#include "view/viewed_picture.h"
#include "image/bmp_float.h"

namespace {

// Mode 0 through the row fill.
void stretch_picture() {
  const std::vector<std::int32_t> columns = stretch_columns(picture.width, display_width);
  const stretch_fill_job job{picture.pixels,
                             picture.width,
                             picture.height,
                             columns.data(),
                             display_width,
                             display_height,
                             pixel_packing::display_rgb0};
  fill_in_bands(display_height, [&job](std::int32_t begin, std::int32_t end) {
    fill_stretched_rows(job, begin, end, display_buffer);
  });
}

// Modes 1 and 2 through the row fill, for a float picture. Afterwards the last pixel goes once
// more through the per-pixel path, so that camera_ray and the lookups of the environment and of
// the picture end as the straight loop leaves them.
void fill_view_rows_of(const bmp_float& source, const matrix3& orientation, std::int32_t mode,
                       std::uint32_t* pixels, pixel_packing packing) {
  const view_fill_job job{source.pixels, source.width,   source.height, orientation, focal_length,
                          display_width, display_height, mode,          packing};
  fill_in_bands(display_height, [&job, pixels](std::int32_t begin, std::int32_t end) {
    fill_view_rows(job, begin, end, pixels);
  });
  view_color(display_width - 1, display_height - 1);
}

}  // namespace

void render_step(void (*stretch)(), bool (*view)(std::uint32_t* pixels, pixel_packing packing)) {
  update_orientation();
  apply_tone_request();
  if (!display_has_pixels()) return;
  switch (render_mode) {
    case 0:
      if (can_sample(&picture)) stretch();
      break;
    case 1:
    case 2:
      view(display_buffer, pixel_packing::display_rgb0);
      break;
    default:
      // Any other mode leaves the buffer as it is.
      break;
  }
}

void render_view() {
  render_step(stretch_picture, fill_view);
}

bool fill_view(std::uint32_t* pixels, pixel_packing packing) {
  if (display_width < 1 || display_height < 1) return false;
  bitmap* seen = nullptr;
  const matrix3* orientation = nullptr;
  if (render_mode == 1 && can_sample(lightmap.picture)) {
    seen = lightmap.picture;
    orientation = &lightmap.orientation;
  } else if (render_mode == 2 && can_sample(spheremap.picture)) {
    seen = spheremap.picture;
    orientation = &spheremap.orientation;
  } else {
    return false;
  }
  // Only a float picture has a row fill; any other goes through its own sample.
  auto* source = dynamic_cast<bmp_float*>(seen);
  if (source == nullptr) return fill_view_reference(pixels, packing);
  fill_view_rows_of(*source, *orientation, render_mode, pixels, packing);
  return true;
}
