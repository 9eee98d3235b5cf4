// A picture of float colours handed to a writer.
#pragma once

#include <cstdint>

#include "image/color.h"

// width x height colours, row 0 at the top, each row left to right.
struct color_image {
  std::int32_t width = 0;
  std::int32_t height = 0;
  const color* pixels = nullptr;
};
