/*
 * Decodes a PNG in libpng's two steps, header and then pixels, and packs each three bytes into one
 * value: 0x12, 0x34, 0x56 become 0x123456.
 */
#include "tests/support/png_pixels.h"

#include <png.h>

#include <cstring>

bool read_png_pixels(const std::string& file_name, int* width, int* height,
                     std::vector<std::uint32_t>* pixels, bool* truecolour) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, file_name.c_str()) == 0) return false;
  *truecolour = image.format == PNG_FORMAT_RGB;
  // Asks libpng to convert to RGB; this overwrites the file's own format, so truecolour has to be
  // worked out before it.
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> bytes(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr) == 0) return false;
  *width = static_cast<int>(image.width);
  *height = static_cast<int>(image.height);
  pixels->clear();
  for (std::size_t i = 0; i + 2 < bytes.size(); i += 3)
    pixels->push_back(static_cast<std::uint32_t>(bytes[i]) << 16 |
                      static_cast<std::uint32_t>(bytes[i + 1]) << 8 | bytes[i + 2]);
  return true;
}
