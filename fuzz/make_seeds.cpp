// Writes the PNG and JPEG seed files of the fuzz targets into the folder given, each made here by
// libpng's and libjpeg's own writers from samples of our own.
//
//   make_seeds FOLDER
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/picture/encoded_pictures.h"

namespace {

using encoded::bytes;

// Empty content is refused before the file is opened, so it neither creates an empty seed nor
// truncates an existing one; otherwise a file of the same name is overwritten.
bool save(const std::string& folder, const std::string& name, const bytes& content) {
  if (content.empty()) return false;
  std::FILE* file = std::fopen((folder + "/" + name).c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
  // Closing comes first so that the file is closed even after a short write. fclose also flushes,
  // so an error that shows only then still counts as a failure.
  return std::fclose(file) == 0 && written;
}

// Samples that step by 37 modulo 2^depth. As 37 is odd, each run of 2^depth samples takes every
// value once: depth 4 starts 0, 5, 10, 15, 4. Depth may be at most 16, or the cast would cut
// values off.
std::vector<std::uint16_t> ramp(std::size_t count, int depth) {
  std::vector<std::uint16_t> out(count);
  const std::uint32_t top = (1u << depth) - 1;
  for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint16_t>(i * 37 % (top + 1));
  return out;
}

encoded::png_picture png(int color_type, int depth, std::uint32_t width, std::uint32_t height) {
  encoded::png_picture p;
  p.width = width;
  p.height = height;
  p.color_type = color_type;
  p.bit_depth = depth;
  p.samples = ramp(std::size_t{width} * height * encoded::png_channels(color_type), depth);
  if (color_type == PNG_COLOR_TYPE_PALETTE) {
    // One entry for each index that ramp can produce at this depth, so no sample points past the
    // palette. The casts wrap modulo 256: entry 100 is 44, 155, 76.
    for (int i = 0; i < (1 << depth); ++i) {
      p.palette.push_back({static_cast<png_byte>(i * 3), static_cast<png_byte>(255 - i),
                           static_cast<png_byte>(i * 11)});
    }
  }
  return p;
}

encoded::jpeg_picture jpeg(int components, J_COLOR_SPACE space, std::uint32_t width,
                           std::uint32_t height) {
  encoded::jpeg_picture p;
  p.width = width;
  p.height = height;
  p.components = components;
  p.in_space = space;
  p.samples.resize(std::size_t{width} * height * static_cast<std::size_t>(components));
  for (std::size_t i = 0; i < p.samples.size(); ++i) {
    // The i / 13 term shifts the pattern by one every 13 samples, so it does not simply repeat
    // after 256. The cast wraps: sample 300 is 2123, stored as 75.
    p.samples[i] = static_cast<std::uint8_t>(i * 7 + i / 13);
  }
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  // &= evaluates its right side even when ok is already false, so one failed seed does not keep
  // the later ones from being written.
  bool ok = true;

  // 13 pixels of 1 bit end each row inside a byte, as do the 7 pixels of 4 bits below.
  ok &= save(folder, "grey_1.png", encoded::write_png(png(PNG_COLOR_TYPE_GRAY, 1, 13, 5)));
  ok &= save(folder, "grey_4.png", encoded::write_png(png(PNG_COLOR_TYPE_GRAY, 4, 7, 3)));
  ok &= save(folder, "grey_16.png", encoded::write_png(png(PNG_COLOR_TYPE_GRAY, 16, 6, 4)));
  ok &=
      save(folder, "grey_alpha_8.png", encoded::write_png(png(PNG_COLOR_TYPE_GRAY_ALPHA, 8, 5, 5)));
  ok &= save(folder, "rgb_8.png", encoded::write_png(png(PNG_COLOR_TYPE_RGB, 8, 9, 7)));
  ok &= save(folder, "rgba_16.png", encoded::write_png(png(PNG_COLOR_TYPE_RGB_ALPHA, 16, 4, 3)));
  ok &= save(folder, "palette_2.png", encoded::write_png(png(PNG_COLOR_TYPE_PALETTE, 2, 10, 4)));
  encoded::png_picture interlaced = png(PNG_COLOR_TYPE_RGB, 8, 11, 9);
  interlaced.interlaced = true;
  ok &= save(folder, "rgb_8_interlaced.png", encoded::write_png(interlaced));
  encoded::png_picture linear = png(PNG_COLOR_TYPE_PALETTE, 8, 8, 8);
  // PNG stores gamma times 100000, so this is 1.0.
  linear.gamma = 100000;
  ok &= save(folder, "palette_8_gamma_1.png", encoded::write_png(linear));
  encoded::png_picture srgb = png(PNG_COLOR_TYPE_GRAY, 8, 3, 3);
  srgb.srgb_chunk = true;
  ok &= save(folder, "grey_8_srgb.png", encoded::write_png(srgb));

  // 17 by 9 is no multiple of the 8 by 8 JPEG block, which leaves partly filled blocks at the
  // right and bottom edges.
  ok &= save(folder, "grey.jpg", encoded::write_jpeg(jpeg(1, JCS_GRAYSCALE, 17, 9)));
  ok &= save(folder, "colour.jpg", encoded::write_jpeg(jpeg(3, JCS_RGB, 19, 11)));
  encoded::jpeg_picture progressive = jpeg(3, JCS_RGB, 24, 16);
  progressive.progressive = true;
  ok &= save(folder, "progressive.jpg", encoded::write_jpeg(progressive));
  encoded::jpeg_picture progressive_grey = jpeg(1, JCS_GRAYSCALE, 9, 9);
  progressive_grey.progressive = true;
  ok &= save(folder, "progressive_grey.jpg", encoded::write_jpeg(progressive_grey));
  encoded::jpeg_picture stored_rgb = jpeg(3, JCS_RGB, 8, 8);
  stored_rgb.stored_space = JCS_RGB;
  ok &= save(folder, "stored_rgb.jpg", encoded::write_jpeg(stored_rgb));
  ok &= save(folder, "cmyk.jpg", encoded::write_jpeg(jpeg(4, JCS_CMYK, 8, 8)));
  encoded::jpeg_picture panorama = jpeg(3, JCS_RGB, 16, 8);
  // The length 29 counts the 28 characters and the terminating zero, which belongs to the XMP
  // identifier; without it the string would stop short.
  panorama.app1.push_back(std::string("http://ns.adobe.com/xap/1.0/", 29) +
                          "<x:xmpmeta><rdf:Description GPano:ProjectionType=\"equirectangular\"/>"
                          "</x:xmpmeta>");
  ok &= save(folder, "panorama_xmp.jpg", encoded::write_jpeg(panorama));
  if (!ok) {
    std::fprintf(stderr, "make_seeds: a seed could not be made in %s\n", folder.c_str());
    return 1;
  }
  return 0;
}
