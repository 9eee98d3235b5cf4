// How reading a picture file ended: the reason a file was refused, with the numbers that made
// it, and what was noticed about a file that was read. The readers return it and print nothing;
// the main routine turns it into a line on the standard error.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "picture/picture_statistics.h"

// After each value: the numbers that come with it, in order, or what it means.
enum class read_reason : std::uint8_t {
  none,               // the picture was read
  cannot_open,        // the file cannot be opened for reading
  interrupted,        // a signal stopped the reading
  out_of_memory,      // width, height, bytes that were asked for (0 when not known)
  size_not_positive,  // width, height
  size_too_large,     // width, height: more pixels than the readers take
  // Radiance header
  empty_file,
  no_identification,             // the first line does not begin with #?
  no_format_line,                // the header ends without the format line
  no_resolution_line,            // the header ends without the resolution line
  no_format_or_resolution_line,  // the header ends without either
  // Radiance pixel data
  scanline_missing,        // scanline (counted from 1), height
  scanline_width_differs,  // scanline, the scanline's width, the picture's width
  scanline_cut_short,      // scanline, height
  zero_count,              // scanline
  run_past_plane,          // scanline, run length, room left in the plane
  literal_past_plane,      // scanline, literal length, room left in the plane
  // BMP
  bmp_header_cut,      // bytes in the file
  bmp_no_signature,    // the file does not begin with BM
  bmp_depth,           // bits per pixel
  bmp_rows_top_first,  // height
  // PNG
  png_no_signature,  // the file does not begin with the eight PNG signature bytes
  png_header_cut,    // the file ends before the first row of pixels
  png_header_error,  // libpng refused the chunks before the pixels (its message)
  png_cut,           // row (counted from 1), height, interlace pass (1 to 7, 0 without)
  png_error,         // row, height, pass, as png_cut (libpng's message)
  // JPEG
  jpeg_header_cut,      // the file ends inside the markers before the first scan
  jpeg_header_error,    // libjpeg refused the markers before the pixels (its message)
  jpeg_cmyk,            // components
  jpeg_ycck,            // components
  jpeg_color_space,     // libjpeg's colour space number, components
  jpeg_cut,             // row (counted from 1), height
  jpeg_error,           // row, height (libjpeg's message)
  jpeg_too_many_scans,  // the scan that passed the limit, the limit
  // OpenEXR
  exr_header_refused,        // the library refused the file's headers
  exr_attribute_too_large,   // bytes a header attribute claims, bytes there is room for
  exr_attribute_size_wrong,  // offset of the attribute's value, its size field
  exr_too_short_for_chunks,  // chunks the headers call for, bytes of the file after the headers
  exr_no_colour_part,        // parts in the file; none has R, G and B, a layer with them, or Y
  exr_chroma_too_wide,       // width, the widest luminance-chroma row that is read
  exr_subsampled,            // part (from 0), x sampling, y sampling of the channels chosen
  exr_rows_refused,          // row of the data window (counted from 1) where reading failed, height
  // PFM
  pfm_no_signature,          // the file does not begin with PF or Pf and white space
  pfm_header_cut,            // bytes of the file
  pfm_bad_width,             // the width token is not a whole number
  pfm_bad_height,            // the height token is not a whole number
  pfm_bad_scale,             // the scale token is not a number
  pfm_scale_gives_no_order,  // the scale is 0 or NaN, so its sign gives no byte order
  pfm_rows_cut,              // row in the file's order (counted from 1, bottom first), height
};

struct read_outcome {
  read_reason reason = read_reason::none;
  std::array<std::int64_t, 3> numbers{};
  // The BMP file says its pixels are run-length compressed (compression 1 or 2); they were read
  // as uncompressed indices all the same.
  bool run_length_bmp = false;
  // The file itself says it is a latitude-longitude panorama: an OpenEXR file's envmap
  // attribute, or a JPEG file's photo-sphere metadata.
  bool says_latlong = false;
  // What a decoding library said of the file, where it gave a message; the reason's text ends
  // with it.
  std::string library_message;
  // The file holds display-encoded values (PNG, JPEG): the picture starts at exposure 1.0, so
  // that the screen shows the file's own bytes.
  bool display_encoded = false;
  // The values of an accepted picture as the loader leaves them, before the display tone
  // (load_picture fills them; the readers leave them empty).
  picture_statistics statistics{};
  // The format that the file's first bytes announced and whose reader read it: "Radiance",
  // "OpenEXR", "PNG", "JPEG", "PFM" or "BMP" (load_picture sets it; empty before).
  const char* format = "";

  bool refused() const { return reason != read_reason::none; }
};

// An outcome that refuses the file for reason, with up to three numbers.
inline read_outcome refusal(read_reason reason, std::int64_t first = 0, std::int64_t second = 0,
                            std::int64_t third = 0) {
  return {reason, {first, second, third}, false, false, {}};
}

// The reason as a line of text without its newline, e.g. "run-length scanline 2 is 9 pixels
// wide, the picture 10", followed by ": " and the library's message when there is one.
std::string read_reason_text(const read_outcome& outcome);

// What the main routine says of a BMP file read although it is marked run-length compressed.
inline constexpr const char* run_length_bmp_note =
    "run-length compressed BMP read as uncompressed indices";
