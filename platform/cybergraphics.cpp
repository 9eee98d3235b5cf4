// cybergraphics.library on QPainter: pixel arrays become QImages drawn by the port's painter.
#include "platform/cybergraphics.h"

#include <QImage>
#include <QPainter>
#include <cstdint>
#include <vector>

namespace {

// The RGBX bytes of one source pixel.
void copy_pixel(const unsigned char* from, std::uint32_t format, unsigned char* to) {
  const unsigned char* red = format == RECTFMT_ARGB ? from + 1 : from;
  to[0] = red[0];
  to[1] = red[1];
  to[2] = red[2];
  to[3] = 0xFF;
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
  const auto* bytes = static_cast<const unsigned char*>(source);

  // One to one in the buffer's own format: the painter reads the buffer itself.
  if (source_format == RECTFMT_RGBA && dest_width == source_width && dest_height == source_height) {
    const QImage in_place(bytes, source_width, source_height, source_modulo,
                          QImage::Format_RGBX8888);
    if (in_place.isNull()) return 0;
    port->painter->drawImage(QPoint(dest_x, dest_y), in_place);
    return pixels_written(dest_width, dest_height);
  }

  QImage scaled(dest_width, dest_height, QImage::Format_RGBX8888);
  if (scaled.isNull()) return 0;
  const int pixel_size = source_format == RECTFMT_RGB ? 3 : 4;
  // The source column of every destination column, computed once for all rows.
  std::vector<std::int64_t> column_offset(static_cast<std::size_t>(dest_width));
  for (std::int32_t x = 0; x < dest_width; ++x)
    column_offset[static_cast<std::size_t>(x)] =
        std::int64_t{x} * source_width / dest_width * pixel_size;
  for (std::int32_t y = 0; y < dest_height; ++y) {
    const std::int64_t source_row = std::int64_t{y} * source_height / dest_height;
    const unsigned char* row = bytes + source_row * source_modulo;
    unsigned char* out = scaled.scanLine(y);
    for (std::int32_t x = 0; x < dest_width; ++x, out += 4)
      copy_pixel(row + column_offset[static_cast<std::size_t>(x)], source_format, out);
  }
  port->painter->drawImage(QPoint(dest_x, dest_y), scaled);
  return pixels_written(dest_width, dest_height);
}
