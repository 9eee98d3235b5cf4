// An image of four bytes per pixel (red, green, blue, unused), as a BMP file is read.
#pragma once

#include <cstdint>

#include "image/bitmap.h"

class bmp_8 final : public bitmap {
 public:
  color lookup;                    // result of the last pixel() or sample()
  std::uint8_t* pixels = nullptr;  // width * height * 4 bytes, row 0 at the top
  bmp_8** mipmaps = nullptr;       // entry 0 is this object; the rest are owned levels
  std::int32_t mipmap_count = 0;
  std::int32_t min_size = 0;

  bmp_8();
  // The default constructor followed by read_bmp; defined beside it, in picture/.
  explicit bmp_8(const char* file_name);
  ~bmp_8();
  bmp_8(const bmp_8&) = delete;
  bmp_8& operator=(const bmp_8&) = delete;

  color* pixel(int x, int y) override;
  color* sample(float x, float y) override;
  color filter(const footprint& area) override;
  void make_mipmaps() override;
  void* data() override;
  bmp_8* as_bmp_8() override;

  // Fills this object as the next smaller mip-map level of source.
  void halve(bitmap& source);
  // Reads an uncompressed 8- or 24-bit BMP file; leaves pixels null when it produced no picture.
  // Defined with the file formats, in picture/bmp_reader.cpp: only programs that link
  // glowpeek_picture have it.
  void read_bmp(const char* file_name);
};
