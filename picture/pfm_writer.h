// Writer of Portable Float Map pictures.
#pragma once

#include <string>

#include "picture/color_image.h"

// Writes image to file_name as "PF", the size and the scale -1 (little-endian), then the rows of
// 32-bit floats bottom row first, every value as it is; beside the target and renamed over it
// when complete (file_replacement.h). False with reason set when it fails; a stop request between
// rows gives "interrupted".
bool write_pfm(const color_image& image, const char* file_name, std::string& reason);
