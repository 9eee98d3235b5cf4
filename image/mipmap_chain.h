// The chain of successively halved copies of an image, shared by bmp_8 and bmp_float.
//
// Entry 0 of the table is the image itself; entries 1 and up are levels of the same class that
// the image owns. The chain is published only once every level exists, so an allocation that
// fails part of the way leaves the image without a chain and nothing allocated.
#pragma once

#include <algorithm>
#include <cstdint>
#include <new>

#include "image/bitmap.h"
#include "image/color.h"
#include "image/zero_filled_store.h"

// Averages source into a level of level_width x level_height, handing each colour to
// store(pixel index, colour). An odd last column or row of the source is left out.
template <class store_function>
void halve_pixels(bitmap& source, std::int32_t level_width, std::int32_t level_height,
                  store_function store) {
  // Copied at once: a bmp_8 source answers every pixel() in the same lookup colour.
  auto at = [&source](std::int32_t x, std::int32_t y) { return *source.pixel(x, y); };
  auto half = [](const color& a, const color& b) {
    return color{(a.red + b.red) / 2.0f, (a.green + b.green) / 2.0f, (a.blue + b.blue) / 2.0f};
  };

  if (source.width == 1) {
    // A column: pairs of rows. The clamp only matters for a 1 x 1 source, which keeps its pixel.
    for (std::int32_t i = 0; i < level_height; ++i) {
      const color top = at(0, 2 * i);
      const color bottom = at(0, std::min(2 * i + 1, source.height - 1));
      store(static_cast<std::size_t>(i), half(top, bottom));
    }
  } else if (source.height == 1) {
    // A row: pairs of columns.
    for (std::int32_t i = 0; i < level_width; ++i) {
      const color left = at(2 * i, 0);
      const color right = at(2 * i + 1, 0);
      store(static_cast<std::size_t>(i), half(left, right));
    }
  } else {
    // Two by two, added around the square in this order: P00, P10, P11, P01.
    std::size_t index = 0;
    for (std::int32_t y = 0; y < level_height; ++y) {
      for (std::int32_t x = 0; x < level_width; ++x, ++index) {
        const color p00 = at(2 * x, 2 * y);
        const color p10 = at(2 * x + 1, 2 * y);
        const color p11 = at(2 * x + 1, 2 * y + 1);
        const color p01 = at(2 * x, 2 * y + 1);
        store(index, color{(p00.red + p10.red + p11.red + p01.red) / 4.0f,
                           (p00.green + p10.green + p11.green + p01.green) / 4.0f,
                           (p00.blue + p10.blue + p11.blue + p01.blue) / 4.0f});
      }
    }
  }
}

// The size of the next level down: each side halved (truncating), but never below 1.
inline std::int32_t halved_side(std::int32_t side) {
  return std::max(side / 2, std::int32_t{1});
}

// Builds the chain of image once. image is bmp_8 or bmp_float: members mipmaps, mipmap_count,
// min_size, and halve(bitmap&) that leaves the level without a store when it cannot allocate.
template <class image>
void build_mipmaps(image& self) {
  if (self.mipmaps != nullptr) return;
  // No store, nothing to halve.
  if (self.data() == nullptr) return;

  // Count the levels down to 1 x 1.
  std::int32_t count = 1;
  for (std::int32_t w = self.width, h = self.height; w > 1 || h > 1; w /= 2, h /= 2) ++count;

  // Zero-filled, so every entry not yet made is null.
  auto** table = static_cast<image**>(allocate_pixel_store(sizeof(image*) * count));
  if (table == nullptr) return;
  table[0] = &self;

  // Each level is halved from the one before it.
  for (std::int32_t i = 1; i < count; ++i) {
    table[i] = new (std::nothrow) image;
    if (table[i] != nullptr) table[i]->halve(*table[i - 1]);
    if (table[i] == nullptr || table[i]->data() == nullptr) {
      for (std::int32_t j = 1; j <= i; ++j) delete table[j];
      release_pixel_store(table);
      return;
    }
  }

  self.mipmaps = table;
  self.mipmap_count = count;
  self.min_size = std::min(self.width, self.height);
}

// Destroys the levels the image owns (never entry 0, the image itself) and the table.
template <class image>
void release_mipmaps(image& self) {
  if (self.mipmaps == nullptr) return;
  for (std::int32_t i = 1; i < self.mipmap_count; ++i) delete self.mipmaps[i];
  release_pixel_store(self.mipmaps);
  self.mipmaps = nullptr;
  self.mipmap_count = 0;
  self.min_size = 0;
}
