// The area that an anisotropic lookup averages over, in fractions of the picture's size.
#pragma once

struct footprint_axis {
  float x = 0.0f;
  float y = 0.0f;
};

struct footprint {
  float u = 0.0f;  // centre, 0 to 1 across the width
  float v = 0.0f;  // centre, 0 to 1 down the height
  footprint_axis axis_a;
  footprint_axis axis_b;
};
