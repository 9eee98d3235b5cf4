// Writes an argb_image as an 8-bit truecolour PNG file through libpng.
#pragma once

#include <string>

#include "picture/argb_image.h"

// Writes image to file_name: colour type 2 (red, green, blue), or 6 with the
// alpha byte after them when with_alpha is set; bit depth 8, no interlacing,
// libpng's default compression and filters, no ancillary chunk.
//
// The file is written in full to a temporary file next to the target and
// renamed over it only when complete, so a failure (a libpng error, a full
// disk) leaves an existing file as it was, and so does a target that the user
// may not write. Returns true when the file was written; otherwise, when
// reason is given, it receives why (errno's text or libpng's message).
// Nothing is printed.
//
// A stop request (stop_request.h), asked before the file is made, between
// rows and before the rename, abandons the write the same way: the temporary
// file is removed, an existing file stays, the reason is "interrupted" and
// *interrupted, when given, is set (it is cleared on every other outcome).
bool write_png(const argb_image& image, const char* file_name, bool with_alpha,
               std::string* reason = nullptr, bool* interrupted = nullptr);
