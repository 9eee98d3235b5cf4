// cybergraphics.library's ScalePixelArray: pixel arrays copied exactly at their own size and
// filtered to any other, into a port.
#include "platform/cybergraphics.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "image/worker_pool.h"
#include "math/avx2_switch.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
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

// The bytes of the coded pixels in one of the three source formats: RGBA as they are, RGB
// without the alpha byte, ARGB with it in front.
std::vector<std::uint8_t> in_format(const std::vector<std::uint8_t>& rgba, int width, int height,
                                    int modulo, std::uint32_t format, int* format_modulo) {
  if (format == RECTFMT_RGBA) {
    *format_modulo = modulo;
    return rgba;
  }
  const int pixel_size = format == RECTFMT_RGB ? 3 : 4;
  *format_modulo = width * pixel_size + 5;  // rows with padding of an odd length
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(*format_modulo * height), 0xEE);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* from = &rgba[static_cast<std::size_t>(y * modulo + x * 4)];
      std::uint8_t* to = &bytes[static_cast<std::size_t>(y * *format_modulo + x * pixel_size)];
      if (format == RECTFMT_ARGB) *to++ = from[3];
      to[0] = from[0];
      to[1] = from[1];
      to[2] = from[2];
    }
  return bytes;
}

struct copy_case {
  const char* name;
  int width, height, modulo;
  std::uint32_t format;
  QRect destination;
};

void PrintTo(const copy_case& c, std::ostream* out) {
  *out << c.name;
}

class scale_pixel_array_at_its_own_size : public ::testing::TestWithParam<copy_case> {};

// At the source's size every pixel arrives exactly, opaque; nothing outside the rectangle
// changes.
TEST_P(scale_pixel_array_at_its_own_size, copies_every_pixel_exactly_in_the_rectangle_only) {
  const copy_case& c = GetParam();
  target t;
  int modulo = 0;
  const auto bytes = in_format(coded_pixels(c.width, c.height, c.modulo), c.width, c.height,
                               c.modulo, c.format, &modulo);
  QPainter painter(&t.image);
  RastPort port;
  port.painter = &painter;
  EXPECT_EQ(
      ScalePixelArray(bytes.data(), c.width, c.height, modulo, &port, c.destination.x(),
                      c.destination.y(), c.destination.width(), c.destination.height(), c.format),
      c.width * c.height);
  painter.end();
  for (int y = 0; y < t.image.height(); ++y)
    for (int x = 0; x < t.image.width(); ++x) {
      const QRgb got = t.image.pixel(x, y);
      if (!c.destination.contains(x, y)) {
        ASSERT_EQ(got, untouched) << x << "," << y;
        continue;
      }
      ASSERT_EQ(got, qRgb(x - c.destination.x(), y - c.destination.y(), 7)) << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(
    table, scale_pixel_array_at_its_own_size,
    ::testing::Values(copy_case{"rgba", 10, 8, 40, RECTFMT_RGBA, QRect(3, 2, 10, 8)},
                      copy_case{"rgba_with_row_padding", 10, 8, 48, RECTFMT_RGBA,
                                QRect(0, 0, 10, 8)},
                      copy_case{"rgb", 10, 8, 40, RECTFMT_RGB, QRect(5, 1, 10, 8)},
                      copy_case{"argb", 10, 8, 40, RECTFMT_ARGB, QRect(2, 6, 10, 8)}),
    [](const ::testing::TestParamInfo<copy_case>& row) { return std::string(row.param.name); });

// A pattern that no blit can pass off as filtered without filtering: red a checkerboard of 0
// and 255, green a ramp across, blue a steep ramp down that wraps.
std::vector<std::uint8_t> patterned_pixels(int width, int height, int modulo) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(modulo * height), 0xEE);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &bytes[static_cast<std::size_t>(y * modulo + x * 4)];
      p[0] = (x + y) % 2 != 0 ? 255 : 0;
      p[1] = static_cast<std::uint8_t>(x * 255 / (width - 1));
      p[2] = static_cast<std::uint8_t>(y * 53 % 256);
      p[3] = 0;
    }
  return bytes;
}

// The weights of the source pixels in each destination pixel along one axis, worked out apart
// from the code in double precision. Shrinking, a destination pixel covers source [x * s / d,
// (x + 1) * s / d) and weighs each source pixel by its share of that; growing, it lies at
// (x + 0.5) * s / d - 0.5 between source centres, held at the outer ones.
std::vector<std::vector<double>> axis_weights(int source_size, int dest_size) {
  std::vector<std::vector<double>> weights(static_cast<std::size_t>(dest_size),
                                           std::vector<double>(source_size, 0.0));
  for (int x = 0; x < dest_size; ++x) {
    std::vector<double>& w = weights[static_cast<std::size_t>(x)];
    if (dest_size < source_size) {
      const double from = static_cast<double>(x) * source_size / dest_size;
      const double to = static_cast<double>(x + 1) * source_size / dest_size;
      for (int i = 0; i < source_size; ++i) {
        const double overlap = std::min<double>(to, i + 1) - std::max<double>(from, i);
        if (overlap > 0) w[static_cast<std::size_t>(i)] = overlap / (to - from);
      }
    } else {
      const double at = std::clamp((x + 0.5) * source_size / dest_size - 0.5, 0.0,
                                   static_cast<double>(source_size - 1));
      const int left = static_cast<int>(std::floor(at));
      const double part = at - left;
      w[static_cast<std::size_t>(left)] += 1.0 - part;
      if (part > 0) w[static_cast<std::size_t>(left + 1)] += part;
    }
  }
  return weights;
}

struct scale_case {
  const char* name;
  int width, height, modulo;
  QRect destination;
};

void PrintTo(const scale_case& c, std::ostream* out) {
  *out << c.name;
}

class scale_pixel_array_to_another_size : public ::testing::TestWithParam<scale_case> {};

// Qt's scaler keeps positions and weights in fixed point and truncates: on the full contrast
// of the checkerboard that comes to a few levels off the exact weights, where a nearest or
// dropped pixel would be off by about half the range.
constexpr int filter_tolerance = 3;

TEST_P(scale_pixel_array_to_another_size, filters_the_source_in_the_rectangle_only) {
  const scale_case& c = GetParam();
  target t;
  const auto bytes = patterned_pixels(c.width, c.height, c.modulo);
  EXPECT_EQ(blit(t, bytes, c.width, c.height, c.modulo, c.destination),
            c.destination.width() * c.destination.height());
  const auto across = axis_weights(c.width, c.destination.width());
  const auto down = axis_weights(c.height, c.destination.height());
  for (int y = 0; y < t.image.height(); ++y)
    for (int x = 0; x < t.image.width(); ++x) {
      const QRgb got = t.image.pixel(x, y);
      if (!c.destination.contains(x, y)) {
        ASSERT_EQ(got, untouched) << x << "," << y;
        continue;
      }
      const auto& wx = across[static_cast<std::size_t>(x - c.destination.x())];
      const auto& wy = down[static_cast<std::size_t>(y - c.destination.y())];
      double expected[3] = {0, 0, 0};
      for (int sy = 0; sy < c.height; ++sy)
        for (int sx = 0; sx < c.width; ++sx) {
          const double weight = wx[static_cast<std::size_t>(sx)] * wy[static_cast<std::size_t>(sy)];
          const std::uint8_t* p = &bytes[static_cast<std::size_t>(sy * c.modulo + sx * 4)];
          for (int channel = 0; channel < 3; ++channel) expected[channel] += weight * p[channel];
        }
      const int channels[3] = {qRed(got), qGreen(got), qBlue(got)};
      for (int channel = 0; channel < 3; ++channel)
        ASSERT_NEAR(channels[channel], expected[channel], filter_tolerance)
            << "channel " << channel << " at " << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(
    table, scale_pixel_array_to_another_size,
    ::testing::Values(scale_case{"twice_as_wide", 10, 8, 40, QRect(1, 1, 20, 8)},
                      scale_case{"twice_both_ways", 10, 8, 40, QRect(0, 0, 20, 16)},
                      scale_case{"uneven_stretch", 7, 5, 28, QRect(2, 3, 17, 13)},
                      scale_case{"shrunk", 10, 8, 40, QRect(5, 5, 4, 3)},
                      scale_case{"shrunk_unevenly", 16, 16, 64, QRect(0, 0, 5, 7)},
                      scale_case{"narrower_and_taller", 10, 8, 40, QRect(30, 4, 3, 16)},
                      scale_case{"stretched_with_row_padding", 6, 4, 32, QRect(0, 0, 18, 9)}),
    [](const ::testing::TestParamInfo<scale_case>& row) { return std::string(row.param.name); });

// Hand-worked: black and white side by side, four times as wide, then the reverse.
TEST(scale_pixel_array_filters, black_and_white_grow_into_a_ramp_and_shrink_into_grey) {
  const std::vector<std::uint8_t> pair = {0, 0, 0, 0, 255, 255, 255, 0};
  target wide;
  blit(wide, pair, 2, 1, 8, QRect(0, 0, 8, 1));
  // Centres at -0.375, -0.125, 0.125, ... 1.375 between source centres 0 and 1.
  const double ramp[8] = {0, 0, 31.875, 95.625, 159.375, 223.125, 255, 255};
  for (int x = 0; x < 8; ++x) EXPECT_NEAR(qRed(wide.image.pixel(x, 0)), ramp[x], 1.0) << x;

  std::vector<std::uint8_t> stripes;
  for (int x = 0; x < 8; ++x)
    for (std::uint8_t b :
         {std::uint8_t(x % 2 * 255), std::uint8_t(0), std::uint8_t(0), std::uint8_t(0)})
      stripes.push_back(b);
  target narrow;
  blit(narrow, stripes, 8, 1, 32, QRect(0, 0, 2, 1));
  for (int x = 0; x < 2; ++x) EXPECT_NEAR(qRed(narrow.image.pixel(x, 0)), 127.5, 1.0) << x;
}

// Without the memory for the whole destination image, under an address space limit that leaves
// 8 MiB of a 24 MiB rectangle: the same pixels, drawn a band at a time (the last one shorter),
// and one line on standard error for two blits. In a child, whose limit and standard error go
// with it; its exit status says what came out.
TEST(scale_pixel_array_without_memory, draws_the_same_pixels_a_band_at_a_time_and_says_so_once) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer ends the process on a failed allocation";
#endif
  constexpr int width = 300, height = 200, dest_width = 3000, dest_height = 2000;
  const auto bytes = patterned_pixels(width, height, width * 4);
  const QRect destination(7, 5, dest_width, dest_height);
  // A clip keeps the blit from writing into the target itself: the rectangle goes through an
  // image of its own, the memory that the limit withholds.
  auto blit_into = [&](QImage& image) {
    QPainter painter(&image);
    painter.setClipRect(image.rect());
    RastPort port;
    port.painter = &painter;
    return ScalePixelArray(bytes.data(), width, height, width * 4, &port, destination.x(),
                           destination.y(), dest_width, dest_height, RECTFMT_RGBA);
  };
  QImage expected(dest_width + 20, dest_height + 10, QImage::Format_RGB32);
  expected.fill(untouched);
  ASSERT_EQ(blit_into(expected), dest_width * dest_height);

  const std::string error_file = testing::TempDir() + "glowpeek_band_blit_" +
                                 std::to_string(getpid()) + ".txt";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A blit that waits for ever ends the child by the alarm.
    alarm(60);
    const int error_fd = open(error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (error_fd < 0 || dup2(error_fd, 2) < 0) _exit(100);
    // The image that the parent's blit kept would leave nothing to ask for.
    release_scaled_image();
    QImage got(expected.size(), QImage::Format_RGB32);
    got.fill(untouched);
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    const auto used = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
    const rlimit limit{used + (rlim_t{8} << 20), used + (rlim_t{8} << 20)};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(101);
    if (blit_into(got) != dest_width * dest_height) _exit(102);
    if (got != expected) _exit(103);
    if (blit_into(got) != dest_width * dest_height) _exit(104);
    _exit(got == expected ? 0 : 105);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  std::ifstream error_text(error_file);
  const std::string told((std::istreambuf_iterator<char>(error_text)),
                         std::istreambuf_iterator<char>());
  std::remove(error_file.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "101: no limit, 102: a wrong count, 103 and 105: other "
                                       "pixels; standard error: "
                                    << told;
  const std::string line = ": cannot get memory to show the view; drawing it the slow way\n";
  const std::size_t first = told.find(line);
  EXPECT_NE(first, std::string::npos) << told;
  EXPECT_EQ(told.find(line, first + 1), std::string::npos) << "told more than once: " << told;
}

// Bytes that make no pattern and few exact sums: a linear congruential sequence.
std::vector<std::uint8_t> noisy_pixels(int height, int modulo) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(modulo * height));
  std::uint32_t state = 12345;
  for (std::uint8_t& b : bytes) {
    state = state * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(state >> 24);
  }
  return bytes;
}

struct split_case {
  const char* name;
  int width, height;
  int dest_width, dest_height;
  std::uint32_t format = RECTFMT_RGBA;
};

void PrintTo(const split_case& c, std::ostream* out) {
  *out << c.name;
}

class scale_pixel_array_on_workers : public ::testing::TestWithParam<split_case> {
 protected:
  void TearDown() override {
    set_worker_count(0);
    allow_avx2(true);
    release_scaled_image();
  }

  // The blit of the case with the given workers (0: the reference), into the target image itself
  // or, with a clip that cuts nothing away, through an image of the blit's own.
  QImage blit_with(std::size_t workers, bool clipped) const {
    const split_case& c = GetParam();
    const int modulo = c.width * (c.format == RECTFMT_RGB ? 3 : 4) + 12;
    static const std::vector<std::uint8_t> bytes = noisy_pixels(600, 700 * 4 + 12);
    set_worker_count(workers == 0 ? 1 : workers);
    QImage image(c.dest_width + 3, c.dest_height + 2, QImage::Format_RGB32);
    image.fill(untouched);
    QPainter painter(&image);
    if (clipped) painter.setClipRect(image.rect());
    RastPort port;
    port.painter = &painter;
    const auto blit = workers == 0 ? scale_pixel_array_reference : ScalePixelArray;
    EXPECT_EQ(blit(bytes.data(), c.width, c.height, modulo, &port, 2, 1, c.dest_width,
                   c.dest_height, c.format),
              c.dest_width * c.dest_height);
    painter.end();
    return image;
  }
};

// The straight filter, a channel at a time in one pass on one thread, is the reference; 1 to 15
// threads of the fast filters (AVX2 where the processor has it, and the portable one), each band
// of rows with a ring of its own, give the same pixels, written straight into the target or
// through an image of the blit's own. The bytes are noise, so the sums are rarely exact and any
// other order of operations would show.
TEST_P(scale_pixel_array_on_workers, gives_the_pixels_of_the_reference_for_any_number_of_threads) {
  const QImage reference = blit_with(0, false);
  EXPECT_EQ(blit_with(0, true), reference) << "the reference through an image of its own";
  for (bool avx2 : {true, false}) {
    allow_avx2(avx2);
    for (std::size_t workers = 1; workers <= 15; ++workers)
      for (bool clipped : {false, true})
        ASSERT_EQ(blit_with(workers, clipped), reference)
            << workers << " workers" << (clipped ? ", through an image of its own" : "")
            << (avx2 ? "" : ", without AVX2");
  }
}

// Odd sizes, tall enough for 15 bands of rows; the source rows have padding.
INSTANTIATE_TEST_SUITE_P(
    table, scale_pixel_array_on_workers,
    ::testing::Values(split_case{"same_size", 331, 263, 331, 263},
                      split_case{"shrunk", 331, 517, 127, 263},
                      split_case{"shrunk_a_little", 331, 517, 317, 509},
                      split_case{"grown", 91, 67, 301, 271},
                      split_case{"narrower_and_taller", 331, 67, 97, 263},
                      split_case{"shrunk_a_lot", 700, 600, 61, 257},
                      split_case{"shrunk_rgb", 331, 517, 127, 263, RECTFMT_RGB},
                      split_case{"grown_argb", 91, 67, 301, 271, RECTFMT_ARGB}),
    [](const ::testing::TestParamInfo<split_case>& row) { return std::string(row.param.name); });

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
