// The Radiance half of bmp_float::load (defined in picture_loader.cpp), on a file already open,
// for callers that hold the bytes themselves, such as the fuzz target of the Radiance reader.
#pragma once

#include "image/bmp_float.h"
#include "picture/byte_reader.h"

// What load does with a file that is not BMP, read from file's current position: the header,
// the readers' size limit, a fresh store, the pixel data and the header's tone. For a picture
// without pixels, as load is given one; a file refused at any step leaves it without pixels.
void load_rgbe(bmp_float& picture, byte_reader& file);
