// What a fuzz target of a PNG or JPEG reader asks of every outcome: pixels exactly with an
// accepted file, at a size within the limit, each value decoded from a sample and so within
// [0, 1]. Any other outcome traps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/bmp_float.h"
#include "picture/byte_reader.h"
#include "picture/read_outcome.h"
#include "picture/reader_size_limit.h"

inline int check_display_encoded_reader(read_outcome (*read)(bmp_float&, byte_reader&),
                                        const std::uint8_t* data, std::size_t size) {
  byte_reader file(data, size);
  bmp_float picture;
  const read_outcome outcome = read(picture, file);
  if (outcome.refused() != (picture.pixels == nullptr)) __builtin_trap();
  if (picture.pixels == nullptr) return 0;
  if (!picture_size_fits(picture.width, picture.height, sizeof(color))) __builtin_trap();
  const std::size_t count =
      static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
  for (std::size_t i = 0; i < count; ++i) {
    for (const float v : {picture.pixels[i].red, picture.pixels[i].green, picture.pixels[i].blue}) {
      if (!(v >= 0.0f && v <= 1.0f)) __builtin_trap();
    }
  }
  return 0;
}
