// Writes an argb_image as an 8-bit truecolour PNG file through libpng.
#pragma once

#include "picture/argb_image.h"

// Writes image to file_name: colour type 2 (red, green, blue), or 6 with the
// alpha byte after them when with_alpha is set; bit depth 8, no interlacing,
// libpng's default compression and filters, no ancillary chunk.
//
// The file is written in full to a temporary file next to the target and
// renamed over it only when complete, so a failure (a libpng error, a full
// disk) leaves an existing file as it was. Returns true when the file was
// written.
bool write_png(const argb_image& image, const char* file_name, bool with_alpha);
