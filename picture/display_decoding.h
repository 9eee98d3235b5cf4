// Display-encoded samples (PNG, JPEG) back to linear light: the sRGB transfer function, and the
// plain scaling of samples that a file says are linear already. Each comes as a table per sample
// depth, indexed by the sample, so that a row costs one load per channel.
#pragma once

#include <cstdint>

// The sRGB decoding of c in [0, 1]: c / 12.92 below 0.04045, else ((c + 0.055) / 1.055)^2.4,
// computed in double precision and rounded to float.
float srgb_to_linear(double c);

// Entry v is srgb_to_linear(v / 255.0), or of v / 65535.0 for 16-bit samples.
const float* srgb_table_8();
const float* srgb_table_16();

// Entry v is v / 255.0, or v / 65535.0, computed in double precision and rounded to float.
const float* linear_table_8();
const float* linear_table_16();
