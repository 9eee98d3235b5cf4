// Three floats per pixel: the picture that the viewer shows and tone-adjusts in place.
//
// The loader (load) lives with the file formats.
#include "image/bmp_float.h"

#include "image/anisotropic_filter.h"
#include "image/bilinear_sample.h"
#include "image/checked_byte_count.h"
#include "image/mipmap_chain.h"
#include "image/tone_pass.h"
#include "image/zero_filled_store.h"

bmp_float::~bmp_float() {
  release_pixel_store(pixels);
  release_pixel_store(summed);
  release_mipmaps(*this);
}

// Points into the store itself, so a write through the result changes the picture. The row product
// is formed in size_t, since it can pass the int range: at width 4, (1, 2) is index 9.
color* bmp_float::pixel(int x, int y) {
  return pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
         static_cast<std::size_t>(x);
}

color* bmp_float::sample(float x, float y) {
  if (pixels == nullptr) {
    lookup = color{};
    return &lookup;
  }
  lookup = bilinear_sample(pixels, width, height, x, y);
  return &lookup;
}

color bmp_float::filter(const footprint& area) {
  return anisotropic_filter(*this, area);
}

void bmp_float::make_mipmaps() {
  build_mipmaps(*this);
}

void* bmp_float::data() {
  return pixels;
}

void bmp_float::assign(bitmap& source) {
  // Copying onto itself would read the store just released.
  if (&source == this) return;
  release_pixel_store(pixels);
  width = source.width;
  height = source.height;
  pixels = static_cast<color*>(allocate_image_store(width, height, sizeof(color)));
  // Without a source store the new one stays zero-filled, so the picture is black at the source's
  // size.
  if (data() == nullptr || source.data() == nullptr) return;

  color* out = pixels;
  for (std::int32_t y = 0; y < height; ++y) {
    // Each colour is copied before the next call because a bmp_8 source reuses one lookup for
    // every pixel.
    for (std::int32_t x = 0; x < width; ++x) *out++ = *source.pixel(x, y);
  }
}

// Works on the already toned pixels, so calls compound: at gamma 1, exposure 2 set twice
// multiplies the original by 4.
void bmp_float::set_tone(float new_gamma, float new_exposure) {
  gamma = new_gamma;
  exposure = new_exposure;
  apply_tone();
}

void bmp_float::apply_tone() {
  if (pixels == nullptr) return;
  // One byte per pixel makes the byte count the pixel count.
  tone_pass(pixels, checked_byte_count(width, height, 1), gamma, exposure);
}

void bmp_float::halve(bitmap& source) {
  release_pixel_store(pixels);
  // Cleared now so the early return below leaves no pointer to the released store.
  pixels = nullptr;
  if (source.data() == nullptr) {
    width = 0;
    height = 0;
    return;
  }
  // A 5 x 3 source gives a 2 x 1 level.
  width = halved_side(source.width);
  height = halved_side(source.height);
  pixels = static_cast<color*>(allocate_image_store(width, height, sizeof(color)));
  // The null store tells build_mipmaps to drop the whole chain.
  if (data() == nullptr) return;

  halve_pixels(source, width, height,
               [this](std::size_t index, const color& c) { pixels[index] = c; });
}
