// cybergraphics.library on QPainter: pixel arrays become QImages drawn by the port's painter.
//
// A rectangle of another size is filtered rather than sampled (unlike a plain nearest-neighbour
// blit). The pixels go through a filter of our own into an image of Qt's RGB32 format, which a
// window's backing store takes as it is: Qt's smooth scaler, and its conversion of an image of
// another format while drawing it, hand parts of the work to threads of Qt's pool and wait for
// them, and where a thread cannot be created (an address space limit) they wait for ever. The
// rectangle is drawn as one image; where that image cannot be had, it is drawn a band of rows at
// a time, each the same pixels, after one line on the standard error.
#include "platform/cybergraphics.h"

#include <errno.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// Bytes of a destination band drawn when the whole rectangle cannot be had at once.
constexpr std::int64_t band_bytes = 256 * 1024;

// Each of the two lines about a lack of memory is written once.
bool slow_way_told = false;
bool not_drawn_told = false;

// Where one source pixel's red, green and blue bytes are, from the pixel's first byte.
struct source_layout {
  int pixel_size;
  int red;
};

source_layout layout_of(std::uint32_t format) {
  return {format == RECTFMT_RGB ? 3 : 4, format == RECTFMT_ARGB ? 1 : 0};
}

// One axis of the filter: destination pixel d takes the source pixels index[i] with weight[i]
// for i in [start[d], start[d + 1]).
struct axis_taps {
  std::vector<std::size_t> start;
  std::vector<std::int32_t> index;
  std::vector<float> weight;
};

// Shrinking, destination pixel d covers source [d * s / n, (d + 1) * s / n) and weighs each
// source pixel by its share of that; otherwise it lies at (d + 0.5) * s / n - 0.5 between the
// two nearest source centres, held at the outer ones (at the same size: the pixel itself).
axis_taps taps_of(std::int32_t source, std::int32_t dest) {
  axis_taps taps;
  taps.start.reserve(static_cast<std::size_t>(dest) + 1);
  const double s = source, n = dest;
  for (std::int32_t d = 0; d < dest; ++d) {
    taps.start.push_back(taps.index.size());
    if (dest < source) {
      const double from = d * s / n, to = (d + 1) * s / n;
      for (auto i = static_cast<std::int32_t>(from); i < source && i < to; ++i) {
        const double overlap = std::min<double>(to, i + 1) - std::max<double>(from, i);
        if (overlap <= 0) continue;
        taps.index.push_back(i);
        taps.weight.push_back(static_cast<float>(overlap / (to - from)));
      }
      continue;
    }
    const double at = std::clamp((d + 0.5) * s / n - 0.5, 0.0, s - 1);
    const auto left = static_cast<std::int32_t>(std::floor(at));
    const double part = at - left;
    taps.index.push_back(left);
    taps.weight.push_back(static_cast<float>(1.0 - part));
    if (part > 0) {
      taps.index.push_back(left + 1);
      taps.weight.push_back(static_cast<float>(part));
    }
  }
  taps.start.push_back(taps.index.size());
  return taps;
}

// The filter over the whole source, destination row by destination row. Each source row is
// filtered across once into a small ring of rows, however many destination rows take it: the
// rows that one destination row takes are consecutive and move down with it, so a ring one
// longer than the most that any destination row takes never drops a row still needed.
class filter {
 public:
  filter(const unsigned char* bytes, std::int32_t source_width, std::int32_t source_height,
         std::int64_t modulo, std::uint32_t format, std::int32_t dest_width,
         std::int32_t dest_height)
      : bytes_(bytes),
        modulo_(modulo),
        layout_(layout_of(format)),
        across_(taps_of(source_width, dest_width)),
        down_(taps_of(source_height, dest_height)),
        row_(static_cast<std::size_t>(dest_width) * 3) {
    std::size_t most = 1;
    for (std::size_t d = 0; d + 1 < down_.start.size(); ++d)
      most = std::max(most, down_.start[d + 1] - down_.start[d]);
    ring_.assign(most + 1, std::vector<float>(row_.size()));
    ring_index_.assign(most + 1, -1);
  }

  // Destination row y into to as opaque 0xAARRGGBB values.
  void row(std::int32_t y, std::uint32_t* to) {
    std::fill(row_.begin(), row_.end(), 0.0f);
    for (std::size_t j = down_.start[y]; j < down_.start[y + 1]; ++j) {
      const std::vector<float>& across = filtered_across(down_.index[j]);
      const float row_weight = down_.weight[j];
      for (std::size_t k = 0; k < row_.size(); ++k) row_[k] += row_weight * across[k];
    }
    // The nearest whole number, halves up: the values are never negative, and a float plus
    // one half is exact in double precision.
    auto byte = [](float value) {
      return std::min(static_cast<std::uint32_t>(static_cast<double>(value) + 0.5), 255u);
    };
    const std::size_t columns = across_.start.size() - 1;
    for (std::size_t x = 0; x < columns; ++x)
      to[x] = 0xFF000000u | byte(row_[x * 3]) << 16 | byte(row_[x * 3 + 1]) << 8 |
              byte(row_[x * 3 + 2]);
  }

 private:
  // Source row index filtered across: red, green and blue of each destination column.
  const std::vector<float>& filtered_across(std::int32_t index) {
    const std::size_t slot = static_cast<std::size_t>(index) % ring_.size();
    std::vector<float>& out = ring_[slot];
    if (ring_index_[slot] == index) return out;
    ring_index_[slot] = index;
    const unsigned char* source_row = bytes_ + index * modulo_ + layout_.red;
    const std::size_t columns = across_.start.size() - 1;
    for (std::size_t x = 0; x < columns; ++x) {
      float red = 0, green = 0, blue = 0;
      for (std::size_t i = across_.start[x]; i < across_.start[x + 1]; ++i) {
        const unsigned char* p = source_row + std::int64_t{across_.index[i]} * layout_.pixel_size;
        const float w = across_.weight[i];
        red += w * p[0];
        green += w * p[1];
        blue += w * p[2];
      }
      out[x * 3] = red;
      out[x * 3 + 1] = green;
      out[x * 3 + 2] = blue;
    }
    return out;
  }

  const unsigned char* bytes_;
  std::int64_t modulo_;
  source_layout layout_;
  axis_taps across_, down_;
  std::vector<float> row_;  // red, green, blue of each destination pixel of the row
  std::vector<std::vector<float>> ring_;
  std::vector<std::int32_t> ring_index_;  // the source row each ring entry holds, or -1
};

// Rows [top, top + count) of the rectangle into the first count rows of image: at the source's
// own size the pixels themselves (the filter's one weight of each is 1), else filtered.
void fill_rows(filter& rows, const unsigned char* bytes, std::int64_t modulo,
               std::uint32_t format, bool same_size, QImage& image, std::int32_t top,
               std::int32_t count) {
  if (!same_size) {
    for (std::int32_t y = 0; y < count; ++y)
      rows.row(top + y, reinterpret_cast<std::uint32_t*>(image.scanLine(y)));
    return;
  }
  const source_layout layout = layout_of(format);
  const int width = image.width();
  for (std::int32_t y = 0; y < count; ++y) {
    const unsigned char* from = bytes + (top + y) * modulo + layout.red;
    auto* to = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
    for (int x = 0; x < width; ++x, from += layout.pixel_size)
      to[x] = 0xFF000000u | std::uint32_t{from[0]} << 16 | std::uint32_t{from[1]} << 8 | from[2];
  }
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
  const bool same_size = dest_width == source_width && dest_height == source_height;
  filter rows(bytes, same_size ? 1 : source_width, same_size ? 1 : source_height, source_modulo,
              source_format, same_size ? 1 : dest_width, same_size ? 1 : dest_height);
  QImage whole(dest_width, dest_height, QImage::Format_RGB32);
  if (!whole.isNull()) {
    fill_rows(rows, bytes, source_modulo, source_format, same_size, whole, 0, dest_height);
    port->painter->drawImage(QPoint(dest_x, dest_y), whole);
    return pixels_written(dest_width, dest_height);
  }
  const auto band_height = static_cast<std::int32_t>(
      std::clamp<std::int64_t>(band_bytes / (std::int64_t{dest_width} * 4), 1, dest_height));
  QImage band(dest_width, band_height, QImage::Format_RGB32);
  if (band.isNull()) {
    if (!not_drawn_told)
      std::fprintf(stderr, "%s: cannot get memory to show the view; it is not drawn\n",
                   program_invocation_short_name);
    not_drawn_told = true;
    return 0;
  }
  if (!slow_way_told) {
    std::fprintf(stderr, "%s: cannot get memory to show the view; drawing it the slow way\n",
                 program_invocation_short_name);
    slow_way_told = true;
  }
  for (std::int32_t top = 0; top < dest_height; top += band_height) {
    // The last band may be shorter.
    const std::int32_t count = std::min(band_height, dest_height - top);
    fill_rows(rows, bytes, source_modulo, source_format, same_size, band, top, count);
    port->painter->drawImage(QPoint(dest_x, dest_y + top), band, QRect(0, 0, dest_width, count));
  }
  return pixels_written(dest_width, dest_height);
}
