// The render step: camera matrix, pending tone change, then every pixel of the display buffer in
// one of three modes. The mode is chosen once per step; each mode has its own loop.
//
// The buffer is filled by the row fills (stretch_fill, view_fill), their rows shared out among
// the worker pool. The straight per-pixel loops below stay as the reference that the row fills
// equal byte for byte (render_view_reference); view_color is one pixel of them.
#include "view/render_view.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "view/camera.h"
#include "view/color_to_bytes.h"
#include "view/display_buffer.h"
#include "view/stretch_fill.h"
#include "view/view_fill.h"
#include "view/view_state.h"
#include "view/viewed_picture.h"
#include "image/bmp_float.h"
#include "image/worker_pool.h"
#include "math/matrix3.h"
#include "math/vector3.h"

namespace {

std::uint32_t packed(const color& c) {
  std::array<std::uint8_t, 4> bytes = color_to_bytes(c);
  std::uint32_t value;
  // Keeps the memory order red, green, blue, 0 whatever the byte order of the machine.
  std::memcpy(&value, bytes.data(), sizeof value);
  return value;
}

bool view_has_pixels() {
  return display_buffer != nullptr && display_width >= 1 && display_height >= 1;
}

bool can_sample(bitmap* source) {
  return source != nullptr && has_pixels(*source);
}

template <class environment>
color& look(environment& map, float rx, float ry) {
  camera_ray.direction = {rx, ry, focal_length};
  normalize(camera_ray.direction);
  return map.color_at(camera_ray);
}

// f truncated toward zero, but never past last (f is never negative here). The comparison in
// double is exact for every 32-bit index, and keeps the conversion in range.
std::int32_t truncated_index(float f, std::int32_t last) {
  if (static_cast<double>(f) >= static_cast<double>(last)) return last;
  return static_cast<std::int32_t>(f);
}

// Mode 0: the whole picture stretched over the view, nearest lower pixel, axes independent.
void fill_with_picture() {
  const std::int32_t width = picture.width;
  const float sx = static_cast<float>(width) / static_cast<float>(display_width);
  const float sy = static_cast<float>(picture.height) / static_cast<float>(display_height);

  // Find the source column of every view column once; all rows share them. The source
  // coordinate grows by repeated single-precision addition, whose rounding differs from x * sx,
  // and on wide views can carry the last columns to width: those take the last column.
  std::vector<std::int32_t> columns(static_cast<std::size_t>(display_width));
  float fx = 0.0f;
  for (std::int32_t x = 0; x < display_width; ++x) {
    columns[static_cast<std::size_t>(x)] = truncated_index(fx, width - 1);
    fx = fx + sx;
  }

  // Copy each row from its source row, which grows the same way.
  float fy = 0.0f;
  for (std::int32_t y = 0; y < display_height; ++y) {
    const std::int32_t r = truncated_index(fy, picture.height - 1);
    const color* source =
        picture.pixels + static_cast<std::size_t>(r) * static_cast<std::size_t>(width);
    std::uint32_t* target =
        display_buffer + static_cast<std::size_t>(y) * static_cast<std::size_t>(display_width);
    for (std::int32_t x = 0; x < display_width; ++x) {
      target[x] = packed(source[columns[static_cast<std::size_t>(x)]]);
    }
    fy = fy + sy;
  }
}

// Modes 1 and 2: one normalised camera ray per pixel through the environment map.
template <class environment>
void fill_with_view(environment& map) {
  for (std::int32_t y = 0; y < display_height; ++y) {
    const float ry = centre_offset(y, display_height);
    std::uint32_t* target =
        display_buffer + static_cast<std::size_t>(y) * static_cast<std::size_t>(display_width);
    for (std::int32_t x = 0; x < display_width; ++x) {
      target[x] = packed(look(map, centre_offset(x, display_width), ry));
    }
  }
}

// Rows [0, height) in bands of band_rows, handed out one at a time to the pool's threads as they
// come free: what a row costs depends on where it looks (a latitude-longitude view near a pole
// crosses many more picture rows), and a thread that the system holds back leaves the remaining
// bands to the others. Every pixel depends only on its position, so any order gives the same
// bytes. Once stop (when given) holds, no thread starts another band; false then if bands were
// left undone.
bool fill_in_bands(std::int32_t height,
                   const std::function<void(std::int32_t begin, std::int32_t end)>& fill,
                   render_stop stop = nullptr) {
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

// Modes 1 and 2 through the row fill. Afterwards the last pixel goes once more through the
// per-pixel path, so that camera_ray and the lookups of the environment and of the picture end
// as the straight loop leaves them.
template <class environment>
bool fill_view_rows_of(environment& map, std::int32_t mode, std::uint32_t* pixels,
                       pixel_packing packing, render_stop stop) {
  const float last_x = centre_offset(display_width - 1, display_width);
  const float last_y = centre_offset(display_height - 1, display_height);
  auto* source = dynamic_cast<bmp_float*>(map.picture);
  if (source == nullptr) {
    // Only a float picture has a row fill; any other goes through its own sample.
    for (std::int32_t y = 0; y < display_height; ++y) {
      const float ry = centre_offset(y, display_height);
      std::uint32_t* target =
          pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(display_width);
      for (std::int32_t x = 0; x < display_width; ++x) {
        target[x] = packed_color(look(map, centre_offset(x, display_width), ry), packing);
      }
    }
    return true;
  }

  const view_fill_job job{source->pixels,  source->width, source->height,
                          map.orientation, focal_length,  display_width,
                          display_height,  mode,          packing};
  const bool done = fill_in_bands(
      display_height,
      [&job, pixels](std::int32_t begin, std::int32_t end) {
        fill_view_rows(job, begin, end, pixels);
      },
      stop);
  look(map, last_x, last_y);
  return done;
}

// fill_view, cut short between bands once stop holds (false then). A view that has nothing to be
// filled with is left as it is.
bool fill_view_until(std::uint32_t* pixels, pixel_packing packing, render_stop stop) {
  if (display_width < 1 || display_height < 1) return true;
  if (render_mode == 1 && can_sample(lightmap.picture))
    return fill_view_rows_of(lightmap, 1, pixels, packing, stop);
  if (render_mode == 2 && can_sample(spheremap.picture))
    return fill_view_rows_of(spheremap, 2, pixels, packing, stop);
  return true;
}

// Camera matrix and pending brightness step: the part of a render step before the filling.
void prepare_render_step() {
  update_orientation();

  // Apply the pending brightness step to the stored colours; only the last request counts.
  if (tone_request == 1) {
    picture.set_tone(1.0f, 2.0f);
  } else if (tone_request == 2) {
    picture.set_tone(1.0f, 0.5f);
  }
  tone_request = 0;
}

}  // namespace

void update_orientation() {
  rotation(camera_matrix, yaw, 0.0f, 0.0f);
  matrix3 tilt;
  rotation(tilt, 0.0f, pitch, 0.0f);
  multiply(camera_matrix, tilt);
  lightmap.orientation = camera_matrix;
  spheremap.orientation = camera_matrix;
}

void render_view() {
  render_view(nullptr);
}

bool render_view(render_stop stop) {
  prepare_render_step();
  if (!view_has_pixels()) return true;
  switch (render_mode) {
    case 0:
      return !can_sample(&picture) || stretch_picture(stop);
    case 1:
    case 2:
      return fill_view_until(display_buffer, pixel_packing::display_rgb0, stop);
    default:
      // Any other mode leaves the buffer as it is.
      return true;
  }
}

bool fill_view(std::uint32_t* pixels, pixel_packing packing) {
  if (display_width < 1 || display_height < 1) return false;
  if ((render_mode == 1 && can_sample(lightmap.picture)) ||
      (render_mode == 2 && can_sample(spheremap.picture))) {
    fill_view_until(pixels, packing, nullptr);
    return true;
  }
  return false;
}

void render_view_reference() {
  prepare_render_step();
  if (!view_has_pixels()) return;
  switch (render_mode) {
    case 0:
      if (can_sample(&picture)) fill_with_picture();
      break;
    case 1:
      if (can_sample(lightmap.picture)) fill_with_view(lightmap);
      break;
    case 2:
      if (can_sample(spheremap.picture)) fill_with_view(spheremap);
      break;
    default:
      // Any other mode leaves the buffer as it is.
      break;
  }
}

color view_color(int x, int y) {
  const float rx = centre_offset(x, display_width);
  const float ry = centre_offset(y, display_height);
  if (render_mode == 1 && can_sample(lightmap.picture)) return look(lightmap, rx, ry);
  if (render_mode == 2 && can_sample(spheremap.picture)) return look(spheremap, rx, ry);
  return {};
}
