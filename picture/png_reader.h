// Reader of PNG pictures through libpng into a bmp_float.
#pragma once

#include "image/bmp_float.h"
#include "picture/byte_reader.h"
#include "picture/read_outcome.h"

// Reads a PNG file from file's current position: every colour type at every depth (grey,
// grey with alpha, RGB, RGBA and palette; 1, 2 and 4-bit samples expanded, 16-bit ones kept),
// interlaced or not, alpha dropped. Samples become linear light through the sRGB transfer
// function, or by plain scaling when the file's gAMA chunk gives gamma 1.0.
//
// An accepted file replaces the picture's store, width and height and sets display_encoded in
// the outcome; gamma and exposure stay as they were. A refused file leaves the picture as it was.
// A stop request (stop_request.h) between two rows gives interrupted. libpng's errors and
// warnings go into the outcome's library_message; nothing is printed.
read_outcome read_png(bmp_float& picture, byte_reader& file);
