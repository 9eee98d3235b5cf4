// The export image: the picture or the view, pixel by pixel as the screen shows it, in the byte
// order that the PNG export reads.
//
// The view is made by the render step's row fill (fill_view) and the picture converted on the
// worker pool; the straight per-pixel loops stay as the reference (render_export_image_reference).
#include "view/export_image.h"

#include <cstddef>
#include <cstdint>

#include "view/display_buffer.h"
#include "view/pixel_packing.h"
#include "view/render_view.h"
#include "view/view_state.h"
#include "view/viewed_picture.h"
#include "image/bitmap.h"
#include "image/color.h"
#include "image/worker_pool.h"
#include "image/zero_filled_store.h"

namespace {

// The export image's size in the current mode, or false when there is nothing to save.
bool export_size(std::int32_t* width, std::int32_t* height) {
  if (!has_pixels(picture)) return false;
  switch (render_mode) {
    case 0:
      *width = picture.width;
      *height = picture.height;
      return true;
    case 1:
    case 2:
      if (!display_has_pixels()) return false;
      *width = display_width;
      *height = display_height;
      return true;
    default:
      return false;
  }
}

// Mode 0: the picture at its own size with every tone change so far, not the stretched screen.
void fill_with_picture(argb_image& image) {
  const std::size_t count =
      static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
  for (std::size_t i = 0; i < count; ++i) {
    image.pixels[i] = packed_color(picture.pixels[i], pixel_packing::export_1rgb);
  }
}

// Modes 1 and 2: every pixel of the view as the render step computes it.
void fill_with_view(argb_image& image) {
  for (std::int32_t y = 0; y < image.height; ++y) {
    std::uint32_t* row =
        image.pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width);
    for (std::int32_t x = 0; x < image.width; ++x) {
      row[x] = packed_color(view_color(x, y), pixel_packing::export_1rgb);
    }
  }
}

// Mode 0 on the worker pool: the same conversion, in the export packing.
void convert_picture(argb_image& image) {
  const std::size_t count =
      static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
  std::uint32_t* out = image.pixels;
  run_in_parallel(count, std::size_t{1} << 16, [out](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      out[i] = packed_color(picture.pixels[i], pixel_packing::export_1rgb);
    }
  });
}

// Modes 1 and 2 through the render step's row fill; a view it cannot fill (no picture to
// sample) takes the straight loop, which gives what view_color gives there.
void fill_with_view_rows(argb_image& image) {
  if (!fill_view(image.pixels, pixel_packing::export_1rgb)) fill_with_view(image);
}

export_outcome render_export(argb_image& image, bool straight) {
  image = argb_image{0, 0, nullptr};
  std::int32_t width = 0;
  std::int32_t height = 0;
  if (!export_size(&width, &height)) return export_outcome::nothing_to_save;
  // Null when width * height * 4 does not fit in a size_t or the memory cannot be had.
  auto* pixels =
      static_cast<std::uint32_t*>(allocate_image_store(width, height, sizeof(std::uint32_t)));
  if (pixels == nullptr) return export_outcome::out_of_memory;

  image = argb_image{width, height, pixels};
  if (render_mode == 0) {
    straight ? fill_with_picture(image) : convert_picture(image);
  } else {
    straight ? fill_with_view(image) : fill_with_view_rows(image);
  }
  return export_outcome::made;
}

}  // namespace

export_outcome render_export_image(argb_image& image) {
  return render_export(image, false);
}

export_outcome render_export_image_reference(argb_image& image) {
  return render_export(image, true);
}

void release_export_image(argb_image& image) {
  release_pixel_store(image.pixels);
  image = argb_image{0, 0, nullptr};
}
