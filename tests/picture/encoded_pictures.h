// PNG and JPEG files built in memory by libpng's and libjpeg's own writers, for the reader tests
// and the fuzz seeds; and libjpeg's own decoding of JPEG bytes, the model that the reader's
// colours are checked against. Every failure gives empty bytes, so a test sees it at once.
#pragma once

// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace encoded {

using bytes = std::vector<std::uint8_t>;

// A PNG to write: samples in file order, row by row, each sample at most 2^bit_depth - 1 (for a
// palette picture, indices into palette).
struct png_picture {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  int color_type = PNG_COLOR_TYPE_RGB;
  int bit_depth = 8;
  bool interlaced = false;
  std::vector<std::uint16_t> samples;
  std::vector<png_color> palette;
  int gamma = 0;  // the gAMA chunk's value (100000 for 1.0); 0 writes none
  bool srgb_chunk = false;
};

inline int png_channels(int color_type) {
  switch (color_type) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE:
      return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return 2;
    case PNG_COLOR_TYPE_RGB:
      return 3;
    default:
      return 4;
  }
}

inline void png_append(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

inline void png_no_flush(png_structp) {}

inline void png_quiet(png_structp, png_const_charp) {}

[[noreturn]] inline void png_fail(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}

// The rows of a picture packed as libpng wants them: samples below 8 bits packed from the high
// bits, 16-bit ones big-endian.
inline std::vector<bytes> png_rows(const png_picture& p) {
  const std::size_t per_row = p.width * static_cast<std::size_t>(png_channels(p.color_type));
  std::vector<bytes> rows;
  for (std::uint32_t y = 0; y < p.height; ++y) {
    bytes row;
    const std::uint16_t* s = p.samples.data() + y * per_row;
    if (p.bit_depth == 16) {
      for (std::size_t i = 0; i < per_row; ++i) {
        row.push_back(static_cast<std::uint8_t>(s[i] >> 8));
        row.push_back(static_cast<std::uint8_t>(s[i]));
      }
    } else if (p.bit_depth == 8) {
      for (std::size_t i = 0; i < per_row; ++i) row.push_back(static_cast<std::uint8_t>(s[i]));
    } else {
      row.assign((per_row * static_cast<std::size_t>(p.bit_depth) + 7) / 8, 0);
      for (std::size_t i = 0; i < per_row; ++i) {
        const std::size_t bit = i * static_cast<std::size_t>(p.bit_depth);
        row[bit / 8] = static_cast<std::uint8_t>(
            row[bit / 8] | s[i] << (8 - p.bit_depth - static_cast<int>(bit % 8)));
      }
    }
    rows.push_back(row);
  }
  return rows;
}

inline bool png_encode(png_structp png, png_infop info, const png_picture& p,
                       std::vector<bytes>* rows, bytes* out) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_set_write_fn(png, out, png_append, png_no_flush);
  png_set_IHDR(png, info, p.width, p.height, p.bit_depth, p.color_type,
               p.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!p.palette.empty()) {
    png_set_PLTE(png, info, p.palette.data(), static_cast<int>(p.palette.size()));
  }
  if (p.gamma != 0) png_set_gAMA_fixed(png, info, p.gamma);
  if (p.srgb_chunk) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  std::vector<png_bytep> pointers;
  for (bytes& row : *rows) pointers.push_back(row.data());
  png_set_rows(png, info, pointers.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  return true;
}

inline bytes write_png(const png_picture& p) {
  bytes out;
  std::vector<bytes> rows = png_rows(p);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_quiet);
  png_infop info = png_create_info_struct(png);
  const bool written = png_encode(png, info, p, &rows, &out);
  png_destroy_write_struct(&png, &info);
  return written ? out : bytes();
}

// A JPEG to write: components samples a pixel in the colour space in_space, row by row.
struct jpeg_picture {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  int components = 3;
  J_COLOR_SPACE in_space = JCS_RGB;
  std::vector<std::uint8_t> samples;
  bool progressive = false;
  int quality = 90;
  // Stored colour space when it is not libjpeg's default for in_space (JCS_YCCK for CMYK
  // input, JCS_RGB to keep RGB untransformed).
  J_COLOR_SPACE stored_space = JCS_UNKNOWN;
  // APP1 markers to write after the header, each as its whole payload.
  std::vector<std::string> app1;
};

struct jpeg_errors {
  jpeg_error_mgr manager;
  std::jmp_buf back;
};

[[noreturn]] inline void jpeg_fail(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<jpeg_errors*>(cinfo->err)->back, 1);
}

inline void jpeg_quiet(j_common_ptr) {}

inline bool jpeg_encode(jpeg_compress_struct* cinfo, jpeg_errors* errors, const jpeg_picture* p,
                        unsigned char** buffer, unsigned long* size) {
  if (setjmp(errors->back) != 0) return false;
  jpeg_create_compress(cinfo);
  jpeg_mem_dest(cinfo, buffer, size);
  cinfo->image_width = p->width;
  cinfo->image_height = p->height;
  cinfo->input_components = p->components;
  cinfo->in_color_space = p->in_space;
  jpeg_set_defaults(cinfo);
  if (p->stored_space != JCS_UNKNOWN) jpeg_set_colorspace(cinfo, p->stored_space);
  jpeg_set_quality(cinfo, p->quality, TRUE);
  if (p->progressive) jpeg_simple_progression(cinfo);
  jpeg_start_compress(cinfo, TRUE);
  for (const std::string& payload : p->app1) {
    jpeg_write_marker(cinfo, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(payload.data()),
                      static_cast<unsigned int>(payload.size()));
  }
  const std::size_t stride = p->width * static_cast<std::size_t>(p->components);
  while (cinfo->next_scanline < cinfo->image_height) {
    auto* row = const_cast<JSAMPLE*>(p->samples.data() + cinfo->next_scanline * stride);
    jpeg_write_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_compress(cinfo);
  return true;
}

inline bytes write_jpeg(const jpeg_picture& p) {
  jpeg_compress_struct cinfo;
  jpeg_errors errors;
  cinfo.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = jpeg_fail;
  errors.manager.output_message = jpeg_quiet;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  const bool written = jpeg_encode(&cinfo, &errors, &p, &buffer, &size);
  jpeg_destroy_compress(&cinfo);
  bytes out;
  if (written) out.assign(buffer, buffer + size);
  std::free(buffer);
  return out;
}

// libjpeg's own decoding of a grey or colour JPEG with its defaults, as grey or RGB samples row
// by row; empty when libjpeg refuses the bytes.
struct jpeg_samples {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int components = 0;
  std::vector<std::uint8_t> samples;
};

inline bool jpeg_decode(jpeg_decompress_struct* cinfo, jpeg_errors* errors, const bytes* in,
                        jpeg_samples* out) {
  if (setjmp(errors->back) != 0) return false;
  jpeg_create_decompress(cinfo);
  jpeg_mem_src(cinfo, in->data(), static_cast<unsigned long>(in->size()));
  jpeg_read_header(cinfo, TRUE);
  cinfo->out_color_space = cinfo->jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(cinfo);
  out->width = cinfo->output_width;
  out->height = cinfo->output_height;
  out->components = cinfo->output_components;
  const std::size_t stride = out->width * static_cast<std::size_t>(out->components);
  out->samples.assign(stride * out->height, 0);
  while (cinfo->output_scanline < cinfo->output_height) {
    JSAMPROW row = out->samples.data() + cinfo->output_scanline * stride;
    jpeg_read_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_decompress(cinfo);
  return true;
}

inline jpeg_samples decode_jpeg(const bytes& in) {
  jpeg_decompress_struct cinfo;
  jpeg_errors errors;
  cinfo.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = jpeg_fail;
  errors.manager.output_message = jpeg_quiet;
  jpeg_samples out;
  if (!jpeg_decode(&cinfo, &errors, &in, &out)) out = {};
  jpeg_destroy_decompress(&cinfo);
  return out;
}

}  // namespace encoded
