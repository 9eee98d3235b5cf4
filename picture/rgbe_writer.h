// Writer of Radiance RGBE pictures: the inverse of the reader, header and run-length scanlines.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "image/color.h"
#include "picture/color_image.h"

// The four bytes of one colour: mantissas m = floor(c * 2^(8 - e)) and exponent byte e + 128,
// where 2^e is the power of two just above the largest channel, so that the reader's m * 2^(E -
// 136) gives each channel rounded down to 8 significant bits of the largest. Negative and NaN
// channels are 0; a largest channel below 2^-127 gives black, one of 2^127 or more (infinity
// included) the largest value the format holds.
std::array<std::uint8_t, 4> color_to_rgbe(const color& c);

// Writes image to file_name ("#?RADIANCE", the format line, "-Y height +X width", then one
// scanline per row: run-length for widths of 8 to 32767, flat pixels otherwise), beside the
// target and renamed over it when complete (file_replacement.h). False with reason set when it
// fails; a stop request between rows gives "interrupted".
bool write_rgbe(const color_image& image, const char* file_name, std::string& reason);
