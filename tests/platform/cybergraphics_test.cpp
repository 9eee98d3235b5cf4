// cybergraphics.library's ScalePixelArray: RGBA bytes scaled by nearest neighbour into a port.
#include "platform/cybergraphics.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cstdint>
#include <vector>

namespace {

constexpr QRgb untouched = 0xFF123456u;

// width x height RGBA pixels, row modulo bytes apart; pixel (x, y) has red x, green y, blue 7
// and an alpha of 0, which must not make it transparent.
std::vector<std::uint8_t> coded_pixels(int width, int height, int modulo) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(modulo * height), 0xEE);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &bytes[static_cast<std::size_t>(y * modulo + x * 4)];
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(y);
      p[2] = 7;
      p[3] = 0;
    }
  return bytes;
}

struct target {
  QImage image{40, 30, QImage::Format_RGB32};
  target() { image.fill(untouched); }
};

std::int32_t blit(target& t, const std::vector<std::uint8_t>& bytes, int width, int height,
                  int modulo, QRect destination) {
  QPainter painter(&t.image);
  RastPort port;
  port.painter = &painter;
  return ScalePixelArray(bytes.data(), width, height, modulo, &port, destination.x(),
                         destination.y(), destination.width(), destination.height(), RECTFMT_RGBA);
}

struct scale_case {
  const char* name;
  int width, height, modulo;
  QRect destination;
};

class scale_pixel_array : public ::testing::TestWithParam<scale_case> {};

// Every destination pixel shows source pixel (x * sw / dw, y * sh / dh); nothing outside the
// rectangle changes.
TEST_P(scale_pixel_array, shows_the_nearest_source_pixel_in_the_rectangle_only) {
  const scale_case& c = GetParam();
  target t;
  const auto bytes = coded_pixels(c.width, c.height, c.modulo);
  EXPECT_EQ(blit(t, bytes, c.width, c.height, c.modulo, c.destination),
            c.destination.width() * c.destination.height());
  for (int y = 0; y < t.image.height(); ++y)
    for (int x = 0; x < t.image.width(); ++x) {
      const QRgb got = t.image.pixel(x, y);
      if (!c.destination.contains(x, y)) {
        ASSERT_EQ(got, untouched) << x << "," << y;
        continue;
      }
      const int sx = (x - c.destination.x()) * c.width / c.destination.width();
      const int sy = (y - c.destination.y()) * c.height / c.destination.height();
      ASSERT_EQ(got, qRgb(sx, sy, 7)) << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(
    table, scale_pixel_array,
    ::testing::Values(scale_case{"one_to_one", 10, 8, 40, QRect(3, 2, 10, 8)},
                      scale_case{"one_to_one_with_row_padding", 10, 8, 48, QRect(0, 0, 10, 8)},
                      scale_case{"twice_as_wide", 10, 8, 40, QRect(1, 1, 20, 8)},
                      scale_case{"twice_both_ways", 10, 8, 40, QRect(0, 0, 20, 16)},
                      scale_case{"uneven_stretch", 7, 5, 28, QRect(2, 3, 17, 13)},
                      scale_case{"shrunk", 10, 8, 40, QRect(5, 5, 4, 3)},
                      scale_case{"stretched_with_row_padding", 6, 4, 32, QRect(0, 0, 18, 9)}),
    [](const ::testing::TestParamInfo<scale_case>& row) { return std::string(row.param.name); });

TEST(scale_pixel_array_refuses, without_a_paint_an_empty_rectangle_or_an_unknown_format) {
  const auto bytes = coded_pixels(4, 4, 16);
  RastPort idle;  // no painter: not inside a paint
  EXPECT_EQ(ScalePixelArray(bytes.data(), 4, 4, 16, &idle, 0, 0, 4, 4, RECTFMT_RGBA), 0);
  target t;
  EXPECT_EQ(blit(t, bytes, 4, 4, 16, QRect(0, 0, 0, 4)), 0);
  {
    QPainter painter(&t.image);
    RastPort port;
    port.painter = &painter;
    EXPECT_EQ(ScalePixelArray(bytes.data(), 4, 4, 16, &port, 0, 0, 4, 4, 99), 0);
  }
  EXPECT_EQ(t.image.pixel(0, 0), untouched);
}

}  // namespace
