// cybergraphics.library on QPainter: pixel arrays become QImages drawn by the port's painter.
//
// A rectangle of another size is filtered rather than sampled (unlike a plain nearest-neighbour
// blit): Qt's smooth scaler averages the pixels that each destination pixel covers where the
// array shrinks, and interpolates linearly between pixel centres where it grows.
#include "platform/cybergraphics.h"

#include <QImage>
#include <QPainter>
#include <cstdint>

namespace {

// The RGBX bytes of one source pixel.
void copy_pixel(const unsigned char* from, std::uint32_t format, unsigned char* to) {
  const unsigned char* red = format == RECTFMT_ARGB ? from + 1 : from;
  to[0] = red[0];
  to[1] = red[1];
  to[2] = red[2];
  to[3] = 0xFF;
}

// The source as an opaque image: the bytes themselves in the RGBA format, a copy in the others.
QImage source_image(const unsigned char* bytes, std::int32_t width, std::int32_t height,
                    std::int64_t modulo, std::uint32_t format) {
  if (format == RECTFMT_RGBA) return QImage(bytes, width, height, modulo, QImage::Format_RGBX8888);
  QImage copy(width, height, QImage::Format_RGBX8888);
  if (copy.isNull()) return copy;
  const int pixel_size = format == RECTFMT_RGB ? 3 : 4;
  for (std::int32_t y = 0; y < height; ++y) {
    const unsigned char* from = bytes + y * modulo;
    unsigned char* to = copy.scanLine(y);
    for (std::int32_t x = 0; x < width; ++x, from += pixel_size, to += 4)
      copy_pixel(from, format, to);
  }
  return copy;
}

// The pixel count as the result, which a huge rectangle would overflow.
std::int32_t pixels_written(std::int32_t width, std::int32_t height) {
  const std::int64_t count = std::int64_t{width} * height;
  return count > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(count);
}

}  // namespace

std::int32_t ScalePixelArray(const void* source, std::int32_t source_width,
                             std::int32_t source_height, std::int64_t source_modulo, RastPort* port,
                             std::int32_t dest_x, std::int32_t dest_y, std::int32_t dest_width,
                             std::int32_t dest_height, std::uint32_t source_format) {
  if (source == nullptr || port == nullptr || port->painter == nullptr) return 0;
  if (source_width < 1 || source_height < 1 || dest_width < 1 || dest_height < 1) return 0;
  if (source_format != RECTFMT_RGB && source_format != RECTFMT_RGBA &&
      source_format != RECTFMT_ARGB)
    return 0;
  const QImage image = source_image(static_cast<const unsigned char*>(source), source_width,
                                    source_height, source_modulo, source_format);
  if (image.isNull()) return 0;

  // One to one: every pixel as it is, with no filter in between.
  if (dest_width == source_width && dest_height == source_height) {
    port->painter->drawImage(QPoint(dest_x, dest_y), image);
    return pixels_written(dest_width, dest_height);
  }

  const QImage scaled =
      image.scaled(dest_width, dest_height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  if (scaled.isNull()) return 0;
  port->painter->drawImage(QPoint(dest_x, dest_y), scaled);
  return pixels_written(dest_width, dest_height);
}
