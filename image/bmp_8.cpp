// Four bytes per pixel: red, green, blue and a byte that is never read. Lookups scale the bytes
// by 1/255; the bilinear lookup blends the byte values and divides the final sums.
//
// The BMP reader (read_bmp and the constructor from a file name) lives with the other file
// formats.
#include "image/bmp_8.h"

#include "image/anisotropic_filter.h"
#include "image/bilinear_taps.h"
#include "image/mipmap_chain.h"
#include "image/zero_filled_store.h"

namespace {

constexpr std::size_t pixel_bytes = 4;

// A level's channel as a byte: clipped to 1.0, scaled and truncated toward zero (not rounded).
// Negative values and NaN, which no bmp_8 source produces, become 0 rather than reaching the
// conversion.
std::uint8_t to_byte(float channel) {
  if (!(channel > 0.0f)) return 0;
  if (channel > 1.0f) channel = 1.0f;
  return static_cast<std::uint8_t>(channel * 255.0f);
}

}  // namespace

bmp_8::bmp_8() = default;

// Levels of the chain are released too, though the viewer never builds one.
bmp_8::~bmp_8() {
  release_pixel_store(pixels);
  release_mipmaps(*this);
}

color* bmp_8::pixel(int x, int y) {
  const std::uint8_t* p = pixels + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                    static_cast<std::size_t>(x)) *
                                       pixel_bytes;
  lookup = color{p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f};
  return &lookup;
}

color* bmp_8::sample(float x, float y) {
  if (pixels == nullptr) {
    lookup = color{};
    return &lookup;
  }
  const bilinear_taps taps = find_taps(x, y, width, height);
  const float fx = taps.fx, fy = taps.fy, gx = 1.0f - taps.fx, gy = 1.0f - taps.fy;
  const std::ptrdiff_t step_x = taps.step_x * static_cast<std::ptrdiff_t>(pixel_bytes);
  const std::ptrdiff_t step_y = taps.step_y * static_cast<std::ptrdiff_t>(pixel_bytes);
  const std::uint8_t* p00 = pixels + taps.first * pixel_bytes;
  const std::uint8_t* p10 = p00 + step_x;
  const std::uint8_t* p11 = p10 + step_y;
  const std::uint8_t* p01 = p11 - step_x;

  // Summed in this order, on the byte values; the division comes last.
  auto blend = [&](int c) {
    const float sum = static_cast<float>(p00[c]) * gx * gy + static_cast<float>(p10[c]) * fx * gy +
                      static_cast<float>(p11[c]) * fx * fy + static_cast<float>(p01[c]) * gx * fy;
    return sum / 255.0f;
  };
  lookup = color{blend(0), blend(1), blend(2)};
  return &lookup;
}

color bmp_8::filter(const footprint& area) {
  return anisotropic_filter(*this, area);
}

void bmp_8::make_mipmaps() {
  build_mipmaps(*this);
}

void* bmp_8::data() {
  return pixels;
}

bmp_8* bmp_8::as_bmp_8() {
  return this;
}

void bmp_8::halve(bitmap& source) {
  release_pixel_store(pixels);
  pixels = nullptr;
  if (source.data() == nullptr) {
    width = 0;
    height = 0;
    return;
  }
  width = halved_side(source.width);
  height = halved_side(source.height);
  pixels = static_cast<std::uint8_t*>(allocate_image_store(width, height, pixel_bytes));
  if (data() == nullptr) return;

  halve_pixels(source, width, height, [this](std::size_t index, const color& c) {
    std::uint8_t* p = pixels + index * pixel_bytes;
    p[0] = to_byte(c.red);
    p[1] = to_byte(c.green);
    p[2] = to_byte(c.blue);
  });
}
