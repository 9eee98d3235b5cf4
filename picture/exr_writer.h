// Writer of OpenEXR pictures through the OpenEXR library.
#pragma once

#include <string>

#include "picture/color_image.h"

struct exr_options {
  bool full_float = false;  // 32-bit float channels instead of half
  bool latlong = false;     // set the envmap attribute to latitude-longitude
};

// Writes image to file_name as one scanline part with channels R, G and B, ZIP compression,
// beside the target and renamed over it when complete (file_replacement.h). False with reason
// set when it fails (the library's message); a stop request between strips of rows gives
// "interrupted".
bool write_exr(const color_image& image, const char* file_name, const exr_options& options,
               std::string& reason);
