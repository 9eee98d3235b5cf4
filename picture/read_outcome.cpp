// The texts of the read reasons.
#include "picture/read_outcome.h"

#include <cstdint>
#include <string>

namespace {

// Turns a read_outcome into one line of English without a newline. read_reason_text is the way in:
// it has reason_text choose a sentence by the reason, then adds the decoding library's message if
// there is one. The sentences draw their figures from the outcome's three numbers by position, so
// each case relies on the order in which a reader passed them to refusal. Nothing here checks
// those figures or changes the outcome.
std::string number(std::int64_t n) {
  return std::to_string(n);
}

// Where an interlaced PNG row lies: ", interlace pass P of 7", or nothing without interlacing.
std::string pass_text(std::int64_t pass) {
  // The text brings its own leading comma, so callers append it straight after the height and a
  // picture without interlacing leaves no stray punctuation.
  return pass == 0 ? std::string() : ", interlace pass " + number(pass) + " of 7";
}

// Each case must agree with the enum's notes on what the three numbers mean and in what order; an
// unused number is 0. There is no default label, so a compiler that warns about unhandled
// enumerators can point to a reason added without a text.
std::string reason_text(const read_outcome& outcome) {
  const auto& n = outcome.numbers;
  switch (outcome.reason) {
    case read_reason::none:
      return "read";
    case read_reason::cannot_open:
      return "cannot be opened for reading";
    case read_reason::interrupted:
      return "interrupted while reading";
    case read_reason::out_of_memory:
      // The byte count is left out when it is 0, which stands for not known. A 100 x 50 PNG at 12
      // bytes a pixel passes 100, 50 and 60000, and the text ends with "which needs 60000 bytes of
      // memory".
      return "out of memory for a picture of " + number(n[0]) + " x " + number(n[1]) + " pixels" +
             (n[2] > 0 ? ", which needs " + number(n[2]) + " bytes of memory" : std::string());
    case read_reason::size_not_positive:
      return "picture size " + number(n[0]) + " x " + number(n[1]) + " has a side below 1";
    case read_reason::size_too_large: {
      // Sides from a file's 64-bit fields may have a product that no integer holds.
      const std::string size = "picture size " + number(n[0]) + " x " + number(n[1]) + " has ";
      // Dividing first avoids signed overflow in the product, and testing n[0] > 0 before that
      // avoids a division by zero. For 65536 x 32768 the product fits and 2147483648 is printed;
      // for two sides of 4294967296 the quotient is 2147483647, below n[1], so the text without a
      // product is used.
      if (n[0] > 0 && n[1] > 0 && n[1] <= INT64_MAX / n[0]) {
        return size + number(n[0] * n[1]) + " pixels, more than 2147483647";
      }
      return size + "more than 2147483647 pixels";
    }
    case read_reason::empty_file:
      return "the file is empty";
    case read_reason::no_identification:
      return "the first line does not begin with #?";
    case read_reason::no_format_line:
      return "no FORMAT=32-bit_rle_rgbe line before the end of the file";
    case read_reason::no_resolution_line:
      return "no -Y height +X width line before the end of the file";
    case read_reason::no_format_or_resolution_line:
      return "the file ends inside the header, before a FORMAT=32-bit_rle_rgbe line and a "
             "-Y height +X width line";
    case read_reason::scanline_missing:
      return "the file ends before scanline " + number(n[0]) + " of " + number(n[1]);
    case read_reason::scanline_width_differs:
      return "run-length scanline " + number(n[0]) + " is " + number(n[1]) +
             " pixels wide, the picture " + number(n[2]);
    case read_reason::scanline_cut_short:
      return "the file ends inside scanline " + number(n[0]) + " of " + number(n[1]);
    case read_reason::zero_count:
      return "a count byte of 0 in run-length scanline " + number(n[0]);
    case read_reason::run_past_plane:
      // The sentence names the second number before the first: 4, 20, 5 reads as a run of 20 bytes
      // in scanline 4 with room for 5.
      return "a run of " + number(n[1]) + " bytes in run-length scanline " + number(n[0]) +
             " passes the end of its plane, which has room for " + number(n[2]);
    case read_reason::literal_past_plane:
      return "a literal of " + number(n[1]) + " bytes in run-length scanline " + number(n[0]) +
             " passes the end of its plane, which has room for " + number(n[2]);
    case read_reason::bmp_header_cut:
      // The 30 is fixed in the text, as are the other formats' limits such as 16 bytes a chunk, so
      // it has to change together with the reader's own check.
      return "the file ends inside the BMP header (" + number(n[0]) + " of 30 bytes)";
    case read_reason::bmp_no_signature:
      return "the file does not begin with BM";
    case read_reason::bmp_depth:
      return "BMP depth of " + number(n[0]) + " bits per pixel; only 8 and 24 are read";
    case read_reason::bmp_rows_top_first:
      return "BMP rows stored top first (height " + number(n[0]) + ") are not read";
    case read_reason::png_no_signature:
      return "the file does not begin with the PNG signature";
    case read_reason::png_header_cut:
      return "the file ends inside the PNG chunks before the first row of pixels";
    case read_reason::png_header_error:
      // read_png also gives this reason for an unexpected channel count, and then no library
      // message follows.
      return "libpng refused the PNG chunks before the pixels";
    case read_reason::png_cut:
      // After a cut, the PNG reader keeps no libpng error, so a message added to this line can
      // only be libpng's first warning. The numbers 12, 600, 3 give "row 12 of 600, interlace pass
      // 3 of 7".
      return "the file ends in PNG row " + number(n[0]) + " of " + number(n[1]) + pass_text(n[2]);
    case read_reason::png_error:
      return "libpng refused PNG row " + number(n[0]) + " of " + number(n[1]) + pass_text(n[2]);
    case read_reason::jpeg_header_cut:
      return "the file ends inside the JPEG markers before the first scan";
    case read_reason::jpeg_header_error:
      return "libjpeg refused the JPEG markers before the first scan";
    case read_reason::jpeg_cmyk:
      return "CMYK JPEG (" + number(n[0]) + " components); only grey and colour are read";
    case read_reason::jpeg_ycck:
      return "YCCK JPEG (" + number(n[0]) + " components); only grey and colour are read";
    case read_reason::jpeg_color_space:
      return "JPEG colour space " + number(n[0]) + " with " + number(n[1]) +
             " components; only grey and colour are read";
    case read_reason::jpeg_cut:
      return "the file ends while JPEG row " + number(n[0]) + " of " + number(n[1]) + " is decoded";
    case read_reason::jpeg_error:
      return "libjpeg refused the data of JPEG row " + number(n[0]) + " of " + number(n[1]);
    case read_reason::jpeg_too_many_scans:
      // The limit comes from the reader as a number, so changing it there needs no edit here.
      return "progressive JPEG scan " + number(n[0]) + " passes the limit of " + number(n[1]) +
             " scans";
    case read_reason::exr_header_refused:
      return "the OpenEXR library refused the file's header";
    case read_reason::exr_attribute_too_large:
      return "an OpenEXR header attribute claims " + number(n[0]) + " bytes, where the file has " +
             number(n[1]);
    case read_reason::exr_attribute_size_wrong:
      return "the OpenEXR header attribute at byte " + number(n[0]) + " gives a size of " +
             number(n[1]) + " bytes, which its value does not take";
    case read_reason::exr_too_short_for_chunks:
      return "the OpenEXR headers call for " + number(n[0]) + " chunks of pixels, more than the " +
             number(n[1]) + " bytes after them can hold at 16 bytes a chunk";
    case read_reason::exr_no_colour_part:
      return "none of the " + number(n[0]) +
             " parts of the OpenEXR file has R, G and B channels, a layer with them, or Y";
    case read_reason::exr_chroma_too_wide:
      return "OpenEXR luminance-chroma rows of " + number(n[0]) +
             " pixels are not read; the widest read is " + number(n[1]);
    case read_reason::exr_subsampled:
      // The part is counted from 0, unlike rows and scanlines, which are counted from 1.
      return "OpenEXR part " + number(n[0]) + " keeps its colour channels at one pixel in " +
             number(n[1]) + " x " + number(n[2]) + "; only channels of every pixel are read";
    case read_reason::exr_rows_refused:
      return "the OpenEXR library refused the pixels from row " + number(n[0]) + " of " +
             number(n[1]);
    case read_reason::pfm_no_signature:
      return "the file does not begin with PF or Pf and white space";
    case read_reason::pfm_header_cut:
      return "the file ends inside the PFM header (" + number(n[0]) + " bytes)";
    case read_reason::pfm_bad_width:
      return "the PFM header's width is not a whole number";
    case read_reason::pfm_bad_height:
      return "the PFM header's height is not a whole number";
    case read_reason::pfm_bad_scale:
      return "the PFM header's scale is not a number";
    case read_reason::pfm_scale_gives_no_order:
      return "the PFM header's scale is 0 or NaN, whose sign gives no byte order";
    case read_reason::pfm_rows_cut:
      // Row 3 of 100 here is row 98 from the top of the picture.
      return "the file ends before the end of PFM row " + number(n[0]) + " of " + number(n[1]) +
             ", counted from the bottom as the file stores them";
  }
  // Every enumerator returns above, so this is reached only by a value outside the enum, and it
  // keeps the function from ending without a result.
  return "unknown reason";
}

}  // namespace

std::string read_reason_text(const read_outcome& outcome) {
  std::string text = reason_text(outcome);
  // The test looks at the message alone, not the reason, so a PNG that was read with a warning
  // gives "read: " and that warning.
  if (!outcome.library_message.empty()) text += ": " + outcome.library_message;
  return text;
}
