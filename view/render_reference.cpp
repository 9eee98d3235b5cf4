// The straight render loops: each pixel after the other, through the shared camera ray and the
// environments' own lookups, with nothing shared out or vectorised. The render step chooses the
// loop once per step; each mode has its own.
#include "view/render_reference.h"

#include <cstddef>
#include <vector>

#include "view/camera.h"
#include "view/display_buffer.h"
#include "view/render_view.h"
#include "view/stretch_fill.h"
#include "view/view_fill.h"
#include "view/view_state.h"
#include "view/viewed_picture.h"
#include "math/vector3.h"

namespace {

// The camera ray through (rx, ry) on the image plane, normalised, and the map's colour there.
template <class environment>
color& look(environment& map, float rx, float ry) {
  camera_ray.direction = {rx, ry, focal_length};
  normalize(camera_ray.direction);
  return map.color_at(camera_ray);
}

// Mode 0: the whole picture stretched over the view, nearest lower pixel, axes independent.
void fill_with_picture() {
  const std::int32_t width = picture.width;
  const float sy = static_cast<float>(picture.height) / static_cast<float>(display_height);
  // All rows share the source columns; the source row grows by the same repeated addition.
  const std::vector<std::int32_t> columns = stretch_columns(width, display_width);
  float fy = 0.0f;
  for (std::int32_t y = 0; y < display_height; ++y) {
    const std::int32_t r = stretched_index(fy, picture.height - 1);
    const color* source =
        picture.pixels + static_cast<std::size_t>(r) * static_cast<std::size_t>(width);
    std::uint32_t* target =
        display_buffer + static_cast<std::size_t>(y) * static_cast<std::size_t>(display_width);
    for (std::int32_t x = 0; x < display_width; ++x) {
      target[x] =
          packed_color(source[columns[static_cast<std::size_t>(x)]], pixel_packing::display_rgb0);
    }
    fy = fy + sy;
  }
}

// Modes 1 and 2: one normalised camera ray per pixel through the environment map.
template <class environment>
void fill_with_view(environment& map, std::uint32_t* pixels, pixel_packing packing) {
  for (std::int32_t y = 0; y < display_height; ++y) {
    const float ry = centre_offset(y, display_height);
    std::uint32_t* target =
        pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(display_width);
    for (std::int32_t x = 0; x < display_width; ++x) {
      target[x] = packed_color(look(map, centre_offset(x, display_width), ry), packing);
    }
  }
}

}  // namespace

void render_view_reference() {
  render_step(
      [] {
        fill_with_picture();
        return true;
      },
      [](std::uint32_t* pixels, pixel_packing packing) {
        fill_view_reference(pixels, packing);
        return true;
      });
}

bool fill_view_reference(std::uint32_t* pixels, pixel_packing packing) {
  if (display_width < 1 || display_height < 1) return false;
  if (render_mode == 1 && can_sample(lightmap.picture)) {
    fill_with_view(lightmap, pixels, packing);
    return true;
  }
  if (render_mode == 2 && can_sample(spheremap.picture)) {
    fill_with_view(spheremap, pixels, packing);
    return true;
  }
  return false;
}

color view_color(int x, int y) {
  const float rx = centre_offset(x, display_width);
  const float ry = centre_offset(y, display_height);
  if (render_mode == 1 && can_sample(lightmap.picture)) return look(lightmap, rx, ry);
  if (render_mode == 2 && can_sample(spheremap.picture)) return look(spheremap, rx, ry);
  return {};
}
