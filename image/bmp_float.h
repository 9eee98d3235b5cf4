// An image of three floats per pixel: the form of the picture that the viewer shows.
#pragma once

#include <cstdint>

#include "image/bitmap.h"

class bmp_float final : public bitmap {
 public:
  color lookup;                   // result of the last sample()
  color* pixels = nullptr;        // width * height colours, row 0 at the top
  color* summed = nullptr;        // summed-area table; never built by the viewer
  bmp_float** mipmaps = nullptr;  // entry 0 is this object; the rest are owned levels
  std::int32_t mipmap_count = 0;
  std::int32_t min_size = 0;
  float gamma = 1.0f;     // exponent of apply_tone
  float exposure = 0.0f;  // factor of apply_tone

  bmp_float() = default;
  ~bmp_float();
  bmp_float(const bmp_float&) = delete;
  bmp_float& operator=(const bmp_float&) = delete;

  color* pixel(int x, int y) override;
  color* sample(float x, float y) override;
  color filter(const footprint& area) override;
  void make_mipmaps() override;
  void* data() override;

  // Replaces the pixel store with a copy of source, pixel by pixel through source.pixel().
  void assign(bitmap& source);
  void set_tone(float new_gamma, float new_exposure);
  // Every channel c becomes (c * exposure) ^ gamma, in the stored pixels.
  void apply_tone();
  // Fills this object as the next smaller mip-map level of source.
  void halve(bitmap& source);
  // Fills the picture from a Radiance RGBE or BMP file; failure leaves pixels null. Defined with
  // the file formats, in picture/picture_loader.cpp: only programs that link glowpeek_picture
  // have it.
  void load(const char* file_name);
};
