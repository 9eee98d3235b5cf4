// The value of every pixel and lookup: linear RGB, unbounded above.
#pragma once

struct color {
  float red = 0.0f;
  float green = 0.0f;
  float blue = 0.0f;
};
