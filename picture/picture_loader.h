// The loader with its outcome: bmp_float::load (defined in picture_loader.cpp) is load_picture
// without the result. load_rgbe is its Radiance half on a file already open, for callers that
// hold the bytes themselves, such as the fuzz target of the Radiance reader.
#pragma once

#include "image/bmp_float.h"
#include "picture/byte_reader.h"
#include "picture/read_outcome.h"

// Fills the picture from the named file, in the format that its first bytes announce: 76 2F 31 01
// OpenEXR (exr_reader.h), 89 50 4E 47 0D 0A 1A 0A PNG (png_reader.h), FF D8 FF JPEG
// (jpeg_reader.h), "PF" or "Pf" and white space PFM (pfm_reader.h), "BM" BMP, and Radiance RGBE
// for anything else. A file that cannot be opened leaves the picture as it was (cannot_open). Any
// other refusal releases the picture's store and leaves pixels null; width, height, gamma and
// exposure are then as far as the file went: an OpenEXR, PNG, JPEG, PFM or BMP file changes none
// of them, a Radiance header sets gamma and exposure to 1.0 and takes whatever its lines gave,
// and a refused Radiance picture keeps what its header gave. An accepted OpenEXR or PFM picture
// has gamma and exposure 1.0, like a Radiance picture without tone lines. A stop request
// (stop_request.h) that ends the open or cuts the reading short gives interrupted instead of the
// reason the reader would have had. An accepted picture's outcome carries the statistics of its
// values as loaded (picture_statistics.h), gathered on the worker threads in a pass of their
// own; with statistics_pass::in_display_tone, that pass is left out and the outcome's statistics
// stay as constructed, for a caller that gives the picture its display tone with
// set_tone_gathering_statistics, which gathers them while it tones.
enum class statistics_pass { own, in_display_tone };
read_outcome load_picture(bmp_float& picture, const char* file_name,
                          statistics_pass statistics = statistics_pass::own);

// What load_picture does with a file of no other format, read from file's current position: the
// header, the readers' size limit, a fresh store, the pixel data and the header's tone.
read_outcome load_rgbe(bmp_float& picture, byte_reader& file);
