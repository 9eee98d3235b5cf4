// The value of every pixel and lookup: linear RGB, unbounded above.
#pragma once

#include <cstddef>
#include <type_traits>

struct color {
  float red = 0.0f;
  float green = 0.0f;
  float blue = 0.0f;
};

// The vector paths read a store of colours as a plain array of floats, red, green and blue of
// pixel i at 3 * i: the layout they rely on.
static_assert(std::is_standard_layout_v<color>);
static_assert(sizeof(color) == 3 * sizeof(float));
static_assert(offsetof(color, red) == 0 && offsetof(color, green) == sizeof(float) &&
              offsetof(color, blue) == 2 * sizeof(float));
