// The view worked out from the formulas one step at a time: every float operation on its own,
// left to right, each double-precision function rounded to float at once, pi and 2pi as their
// float values. Slow and plain on purpose; nothing here is shared with the program's render path
// beyond the loader that reads the file.
#include "tests/support/straight_view.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <stdexcept>

#include "image/bmp_float.h"
#include "picture/picture_loader.h"
#include "picture/read_outcome.h"

namespace {

constexpr float pi = 3.1415927f;
constexpr float two_pi = 6.2831855f;
// 1/2.2 rounded once from double; 1.0f / 2.2f would be the next float down.
constexpr float display_gamma = static_cast<float>(1.0 / 2.2);
static_assert(std::bit_cast<std::uint32_t>(display_gamma) == 0x3EE8BA2Fu);
constexpr float display_exposure = 0.5f;
// PNG and JPEG pictures start at exposure 1.0, so that the screen shows their own bytes.
constexpr float display_encoded_exposure = 1.0f;

struct matrix {
  float m[3][3];
};

struct vec {
  float x, y, z;
};

struct rgb {
  float red, green, blue;
};

matrix identity() {
  return {{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}};
}

float rounded_cos(float radians) {
  return static_cast<float>(std::cos(static_cast<double>(radians)));
}
float rounded_sin(float radians) {
  return static_cast<float>(std::sin(static_cast<double>(radians)));
}
float rounded_sqrt(float x) {
  return static_cast<float>(std::sqrt(static_cast<double>(x)));
}

float arc_cosine(double x) {
  if (x > 1.0) return 0.0f;
  if (x < -1.0) return pi;
  return static_cast<float>(std::acos(x));
}

// A * B, element (i, j) summed from 0: + B(0,j) * A(i,0), + B(1,j) * A(i,1), + B(2,j) * A(i,2).
matrix product(const matrix& a, const matrix& b) {
  matrix c{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      float sum = 0.0f;
      sum = sum + b.m[0][j] * a.m[i][0];
      sum = sum + b.m[1][j] * a.m[i][1];
      sum = sum + b.m[2][j] * a.m[i][2];
      c.m[i][j] = sum;
    }
  return c;
}

// Rz(gamma) * Rx(beta) * Ry(alpha), the angles in degrees.
matrix rotation(float alpha, float beta, float gamma) {
  const float a = alpha * pi / 180.0f;
  const float b = beta * pi / 180.0f;
  const float c = gamma * pi / 180.0f;
  matrix r = identity();
  r.m[0][0] = rounded_cos(c);
  r.m[0][1] = rounded_sin(c);
  r.m[1][0] = -rounded_sin(c);
  r.m[1][1] = rounded_cos(c);
  matrix x = identity();
  x.m[1][1] = rounded_cos(b);
  x.m[1][2] = rounded_sin(b);
  x.m[2][1] = -rounded_sin(b);
  x.m[2][2] = rounded_cos(b);
  r = product(r, x);
  matrix y = identity();
  y.m[0][0] = rounded_cos(a);
  y.m[0][2] = -rounded_sin(a);
  y.m[2][0] = rounded_sin(a);
  y.m[2][2] = rounded_cos(a);
  return product(r, y);
}

// Component i of M * d.
float row_dot(const matrix& m, int i, const vec& d) {
  return m.m[i][0] * d.x + m.m[i][1] * d.y + m.m[i][2] * d.z;
}

// The pixel at whole coordinates (i, j) after wrapping both into the picture.
const float* at(const straight_picture& p, int i, int j) {
  return &p.rgb[(static_cast<std::size_t>(j) * static_cast<std::size_t>(p.width) +
                 static_cast<std::size_t>(i)) *
                3];
}

// Bilinear lookup with the picture repeated both ways; pixels sit on whole coordinates.
rgb sample(const straight_picture& p, float x, float y) {
  // The views of these tests never leave a few picture sizes; anything else is a broken answer.
  if (!(std::fabs(x) < 1.0e8f) || !(std::fabs(y) < 1.0e8f))
    throw std::range_error("sample coordinate out of range");
  int ix = static_cast<int>(x);
  if (x < 0.0f) ix = ix - 1;
  int iy = static_cast<int>(y);
  if (y < 0.0f) iy = iy - 1;
  const float fx = x - static_cast<float>(ix);
  const float fy = y - static_cast<float>(iy);
  const float gx = 1.0f - fx;
  const float gy = 1.0f - fy;
  ix = ix % p.width;
  if (ix < 0) ix = ix + p.width;
  iy = iy % p.height;
  if (iy < 0) iy = iy + p.height;
  const int next_x = ix + 1 == p.width ? 0 : ix + 1;
  const int next_y = iy == p.height - 1 ? 0 : iy + 1;
  const float* p00 = at(p, ix, iy);
  const float* p10 = at(p, next_x, iy);
  const float* p11 = at(p, next_x, next_y);
  const float* p01 = at(p, ix, next_y);
  float out[3];
  for (int c = 0; c < 3; ++c) {
    float v = p00[c] * gx * gy;
    v = v + p10[c] * fx * gy;
    v = v + p11[c] * fx * fy;
    v = v + p01[c] * gx * fy;
    out[c] = v;
  }
  return {out[0], out[1], out[2]};
}

// Angular light probe: the distance from the centre grows with the angle away from row 0.
rgb light_probe(const straight_picture& p, const matrix& m, const vec& d) {
  const float k = row_dot(m, 0, d);
  const float q = 1.0f - k * k;
  float r = 0.0f;
  if (q > 0.0f) {
    const float s = rounded_sqrt(q);
    r = arc_cosine(static_cast<double>(k)) / s;
    r = r / two_pi;
  }
  const float e2 = row_dot(m, 2, d);
  const float e1 = row_dot(m, 1, d);
  const float x = (0.5f - e2 * r) * static_cast<float>(p.width);
  const float y = (e1 * r + 0.5f) * static_cast<float>(p.height);
  return sample(p, x, y);
}

// Latitude-longitude map: longitude from rows 0 and 2, latitude from row 1 over the length.
rgb panorama(const straight_picture& p, const matrix& m, const vec& d) {
  const float e0 = row_dot(m, 0, d);
  const float e2 = row_dot(m, 2, d);
  const float phi =
      static_cast<float>(std::atan2(static_cast<double>(e2), static_cast<double>(e0)));
  const float u = phi / -two_pi + 0.5f;
  const float length = rounded_sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  const float e1 = row_dot(m, 1, d);
  const float t = e1 / length;
  const float theta = arc_cosine(static_cast<double>(t));
  const float v = theta / -pi;
  return sample(p, u * static_cast<float>(p.width), v * static_cast<float>(p.height));
}

}  // namespace

std::uint32_t display_byte(float v) {
  if (std::isnan(v) || v <= 0.0f) return 0;
  if (v >= 1.0f) return 255;
  return static_cast<std::uint32_t>(static_cast<double>(v) * 255.0);
}

straight_picture displayed_picture(const char* file_name) {
  bmp_float loaded;
  const read_outcome outcome = load_picture(loaded, file_name);
  straight_picture p;
  if (loaded.pixels == nullptr || loaded.width < 1 || loaded.height < 1) return p;
  p.width = loaded.width;
  p.height = loaded.height;
  const std::size_t count = static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height);
  p.rgb.reserve(count * 3);
  for (std::size_t i = 0; i < count; ++i) {
    p.rgb.push_back(loaded.pixels[i].red);
    p.rgb.push_back(loaded.pixels[i].green);
    p.rgb.push_back(loaded.pixels[i].blue);
  }
  apply_straight_tone(p, display_gamma,
                      outcome.display_encoded ? display_encoded_exposure : display_exposure);
  return p;
}

void apply_straight_tone(straight_picture& picture, float gamma, float exposure) {
  for (float& c : picture.rgb) {
    const float scaled = c * exposure;
    c = static_cast<float>(std::pow(static_cast<double>(scaled), static_cast<double>(gamma)));
  }
}

std::vector<std::uint32_t> straight_view(const straight_picture& picture,
                                         const straight_camera& camera, int width, int height) {
  if (picture.width < 1 || picture.height < 1) throw std::invalid_argument("empty picture");
  if (camera.mode != 1 && camera.mode != 2) throw std::invalid_argument("not a camera mode");
  // Ry(yaw) * Rx(pitch): turned about x first, then about y.
  const matrix m = product(rotation(camera.yaw, 0.0f, 0.0f), rotation(0.0f, camera.pitch, 0.0f));

  std::vector<std::uint32_t> view;
  view.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    // Exact offsets from the middle: the integers in double, one rounding to float.
    const float ry = static_cast<float>(static_cast<double>(y) - static_cast<double>(height) * 0.5);
    for (int x = 0; x < width; ++x) {
      const float rx =
          static_cast<float>(static_cast<double>(x) - static_cast<double>(width) * 0.5);
      vec d{rx, ry, camera.focal_length};
      const float length = rounded_sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
      if (length != 0.0f) {
        d.x = d.x / length;
        d.y = d.y / length;
        d.z = d.z / length;
      }
      const rgb c = camera.mode == 1 ? light_probe(picture, m, d) : panorama(picture, m, d);
      view.push_back(display_byte(c.red) << 16 | display_byte(c.green) << 8 | display_byte(c.blue));
    }
  }
  return view;
}
