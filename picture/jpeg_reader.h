// Reader of JPEG pictures through libjpeg into a bmp_float.
#pragma once

#include <cstdint>
#include <string_view>

#include "image/bmp_float.h"
#include "picture/byte_reader.h"
#include "picture/read_outcome.h"

// Reads a JPEG file from file's current position: baseline and progressive, grey and colour
// (YCbCr or RGB), decoded by libjpeg's defaults (accurate integer transform, smooth chroma
// upsampling). Samples become linear light through the sRGB transfer function. CMYK, YCCK and
// other colour spaces are refused with their reason, and so are a file cut short (a baseline one
// that lacks only its end marker is read) and entropy-coded data that breaks off at a marker or
// holds a code that no table has. says_latlong in the outcome tells whether the file's XMP packet
// gives the projection type equirectangular.
//
// An accepted file replaces the picture's store, width and height and sets display_encoded in
// the outcome; gamma and exposure stay as they were. A refused file leaves the picture as it was.
// A stop request (stop_request.h) between two rows, or while a progressive file's scans are
// gathered, gives interrupted. libjpeg's errors and warnings go into the outcome's
// library_message; nothing is printed.
//
// Rows are decoded in bands of about pixels_per_band pixels (at least one row), and each band is
// converted into the store on the worker threads while libjpeg waits: its decoding stays on the
// calling thread. The program keeps the default: 12 MiB of samples, and enough of the store's
// huge pages in a band for every worker to fault one in. The tests make it small, to cross band
// boundaries on small pictures.
inline constexpr std::int64_t jpeg_pixels_per_band = std::int64_t{1} << 22;
read_outcome read_jpeg(bmp_float& picture, byte_reader& file,
                       std::int64_t pixels_per_band = jpeg_pixels_per_band);

// True when an XMP packet names GPano:ProjectionType equirectangular, as an attribute
// (GPano:ProjectionType="equirectangular", either quote) or as an element
// (<GPano:ProjectionType>equirectangular</GPano:ProjectionType>).
bool xmp_says_equirectangular(std::string_view packet);

// Progressive files with more scans than this are refused: each scan may cost a pass over the
// whole picture, so a small file of many empty scans could otherwise take minutes.
inline constexpr int jpeg_scan_limit = 500;
