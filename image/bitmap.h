// The abstract image: a size and six lookups in a fixed order.
#pragma once

#include <cstdint>

#include "image/color.h"
#include "image/footprint.h"

class bmp_8;

class bitmap {
 public:
  std::int32_t width = 0;
  std::int32_t height = 0;

  // Converts (or finds) pixel (x, y); the caller guarantees 0 <= x < width, 0 <= y < height.
  virtual color* pixel(int x, int y) = 0;
  // Bilinear lookup with wrap-around in both directions; the result lives in the object.
  virtual color* sample(float x, float y) = 0;
  // Area-averaged lookup; here simply the sample at the footprint's centre.
  virtual color filter(const footprint& area);
  // Builds the chain of halved levels; nothing to build here.
  virtual void make_mipmaps();
  virtual void* data() = 0;
  virtual bmp_8* as_bmp_8();

 protected:
  bitmap() = default;
  // No virtual destructor: every image is destroyed through its own class.
  ~bitmap() = default;
};

// True when the image has a store and both sides are at least 1, so that every lookup has a
// pixel to read.
inline bool has_pixels(bitmap& image) {
  return image.width >= 1 && image.height >= 1 && image.data() != nullptr;
}
