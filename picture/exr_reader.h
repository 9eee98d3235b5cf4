// Reader of OpenEXR pictures through the OpenEXR library.
#pragma once

#include <cstdint>

#include "image/bmp_float.h"
#include "picture/byte_reader.h"
#include "picture/read_outcome.h"

// Reads an OpenEXR file from its start: the first part (single-part files have one) whose
// channels give a colour picture, scanline or tiled (level 0 of a mip- or rip-mapped part), in
// any compression the library reads and with half, float or unsigned channels. The colour is
// R, G and B, else the first layer in name order that has them (diffuse.R, diffuse.G,
// diffuse.B), else luminance and chroma (Y, RY, BY, in the file's first part only) converted by
// the library's RGBA interface, else Y alone as grey. Alpha and every other channel are ignored.
// The picture is the part's data window, its corner (0, 0) the window's top left, and every value
// is kept as the library gives it, negative, infinite and NaN included.
//
// A file of known length whose headers claim more than it holds (an attribute past its end or
// with a size field its type does not take, more chunks than its length allows) is refused
// before the library allocates for it; a pipe is not checked.
//
// Accepted, the picture gets the size and pixels (its old store is released) and gamma and
// exposure 1.0, a tone pass that changes nothing, and the outcome says whether the part's envmap
// attribute names a latitude-longitude map. Refused, the picture is not touched; what the library
// said goes into the outcome's library_message, with file_name in it where the library names the
// file. A stop request (stop_request.h) between two blocks of rows gives interrupted.
//
// pixels_per_read is about how many pixels are read between two stop questions (always whole
// compression blocks, at least one). The program keeps the default, exr_pixels_per_read(): as
// many pixels for each of the library's threads as one of them decodes in a few tens of
// milliseconds, so that every thread has blocks to work on and a stop still ends the read at
// once. The tests make it small, to cross block boundaries on small pictures.
inline constexpr std::int64_t exr_pixels_per_thread = std::int64_t{1} << 19;
std::int64_t exr_pixels_per_read();
read_outcome read_exr(byte_reader& file, bmp_float& picture, const char* file_name = "input",
                      std::int64_t pixels_per_read = exr_pixels_per_read());
