// Writes the bundled sample picture: a synthetic angular light probe of 256 x 256 pixels as a
// run-length encoded Radiance RGBE file.
//
// The scene is built so that every control of the viewer shows: a sky that darkens toward the
// zenith, a bright horizon band, a checkered ground, a sun far brighter than 1 (the brightness
// keys reveal its disc), coloured towers around the horizon and a ring of marks at the zenith.
// The probe's layout is the viewer's: the disc's centre shows the map axis +e0, the distance from
// the centre grows with the angle from it, +e2 points to the left and +e1 down. The viewer starts
// looking along +e2, at azimuth 90 degrees, where the red tower stands.
//
// Usage: make_sample_probe OUTPUT_FILE
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "picture/rgbe_encoder.h"

namespace {

constexpr int size = 256;
constexpr double pi = 3.14159265358979323846;

struct rgb {
  double r = 0.0, g = 0.0, b = 0.0;
};

rgb mix(const rgb& a, const rgb& b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

double degrees(double radians) {
  return radians * 180.0 / pi;
}

// Signed difference of two azimuths in degrees, in [-180, 180).
double azimuth_distance(double a, double b) {
  double d = std::fmod(a - b + 540.0, 360.0);
  return d - 180.0;
}

struct tower {
  double azimuth;  // degrees
  double width;    // degrees of azimuth
  double top;      // elevation of the top, degrees
  rgb colour;
};

const tower towers[] = {
    {90.0, 6.0, 14.0, {1.6, 0.1, 0.08}},    // straight ahead at the start
    {135.0, 10.0, 8.0, {1.4, 0.7, 0.05}},   // to the left
    {45.0, 4.0, 20.0, {1.3, 1.3, 0.1}},     // to the right
    {0.0, 8.0, 10.0, {0.1, 1.2, 0.2}},      // on the map axis
    {200.0, 12.0, 6.0, {0.1, 1.0, 1.2}},    // behind, left
    {270.0, 5.0, 16.0, {0.15, 0.25, 1.8}},  // straight behind
    {320.0, 9.0, 12.0, {1.3, 0.15, 1.3}},   // behind, right
};

// The colour seen in the world direction with elevation el and azimuth az (degrees).
rgb scene(double el, double az) {
  // Sky: pale at the horizon, deep blue at the zenith.
  const rgb horizon_sky{1.3, 1.15, 0.95};
  const rgb zenith_sky{0.12, 0.28, 0.9};
  rgb c;
  if (el >= 0.0) {
    c = mix(horizon_sky, zenith_sky, std::pow(el / 90.0, 0.6));
    // Marks around the zenith, one every 45 degrees of azimuth.
    if (el > 70.0 && el < 78.0 && std::fabs(azimuth_distance(std::fmod(az, 45.0), 22.5)) < 4.0) {
      c = {1.5, 1.5, 1.5};
    }
  } else {
    // Ground: a checkerboard on the plane one unit below the eye, fading with distance.
    double distance = 1.0 / std::tan(-el * pi / 180.0);
    double gx = std::cos(az * pi / 180.0) * distance;
    double gz = std::sin(az * pi / 180.0) * distance;
    bool dark = (static_cast<long>(std::floor(gx)) + static_cast<long>(std::floor(gz))) % 2 != 0;
    rgb tile = dark ? rgb{0.18, 0.22, 0.08} : rgb{0.42, 0.36, 0.2};
    c = mix(tile, rgb{0.35, 0.35, 0.33}, std::min(1.0, distance / 30.0));
  }

  // A thin bright band along the horizon.
  if (std::fabs(el) < 1.0) c = mix(c, rgb{2.0, 1.9, 1.7}, 1.0 - std::fabs(el));

  for (const tower& t : towers) {
    if (el >= -2.0 && el <= t.top && std::fabs(azimuth_distance(az, t.azimuth)) <= t.width * 0.5) {
      // Shade the towers' sides so that their shape reads.
      double side = azimuth_distance(az, t.azimuth) / (t.width * 0.5);
      c = mix(t.colour, rgb{t.colour.r * 0.4, t.colour.g * 0.4, t.colour.b * 0.4}, side * side);
    }
  }

  // The sun above and to the left of the red tower, with a halo.
  const double sun_el = 22.0, sun_az = 105.0;
  double cos_angle = std::sin(el * pi / 180.0) * std::sin(sun_el * pi / 180.0) +
                     std::cos(el * pi / 180.0) * std::cos(sun_el * pi / 180.0) *
                         std::cos((az - sun_az) * pi / 180.0);
  double angle = degrees(std::acos(std::clamp(cos_angle, -1.0, 1.0)));
  if (angle < 3.0) {
    c = {60.0, 55.0, 45.0};
  } else {
    double halo = 2.0 * std::exp(-(angle - 3.0) / 4.0);
    c = {c.r + halo, c.g + halo * 0.9, c.b + halo * 0.7};
  }
  return c;
}

// The colour of the probe at picture coordinates (px, py); pixel centres sit on whole
// coordinates.
rgb probe_point(double px, double py) {
  double u = (px - size * 0.5) / size;
  double v = (py - size * 0.5) / size;
  double rho = std::sqrt(u * u + v * v);
  if (rho > 0.5) return {};  // outside the disc

  // Direction in the map's frame: the angle from +e0 is 2 pi rho; +e2 to the left, +e1 down.
  double theta = 2.0 * pi * rho;
  double e0 = std::cos(theta);
  double e1 = rho > 0.0 ? std::sin(theta) * v / rho : 0.0;
  double e2 = rho > 0.0 ? -std::sin(theta) * u / rho : 0.0;

  double el = degrees(std::asin(std::clamp(-e1, -1.0, 1.0)));
  double az = degrees(std::atan2(e2, e0));
  if (az < 0.0) az += 360.0;
  return scene(el, az);
}

// The mean of 4 x 4 points over the pixel, so that the hard edges of the scene do not stair-step
// when the viewer magnifies them.
rgb probe_pixel(int px, int py) {
  constexpr int n = 4;
  rgb sum;
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      rgb c = probe_point(px + (i + 0.5) / n - 0.5, py + (j + 0.5) / n - 0.5);
      sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b};
    }
  }
  return {sum.r / (n * n), sum.g / (n * n), sum.b / (n * n)};
}

// Shared-exponent encoding: the largest channel gets a mantissa of 128 to 255.
void to_rgbe(const rgb& c, std::uint8_t* out) {
  double largest = std::max({c.r, c.g, c.b});
  if (largest < 1e-32) {
    out[0] = out[1] = out[2] = out[3] = 0;
    return;
  }
  int exponent;
  double mantissa = std::frexp(largest, &exponent);
  double scale = mantissa * 256.0 / largest;
  out[0] = static_cast<std::uint8_t>(std::max(0.0, c.r) * scale);
  out[1] = static_cast<std::uint8_t>(std::max(0.0, c.g) * scale);
  out[2] = static_cast<std::uint8_t>(std::max(0.0, c.b) * scale);
  out[3] = static_cast<std::uint8_t>(exponent + 128);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FILE\n", argv[0]);
    return 2;
  }

  std::vector<std::uint8_t> data;
  const char header[] =
      "#?RADIANCE\nSOFTWARE=glowpeek make_sample_probe\nFORMAT=32-bit_rle_rgbe\n\n-Y 256 +X 256\n";
  data.insert(data.end(), header, header + sizeof header - 1);

  // Each row becomes one run-length scanline.
  std::vector<std::array<std::uint8_t, 4>> row(size);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) to_rgbe(probe_pixel(x, y), row[x].data());
    append_rgbe_scanline(data, row.data(), row.size());
  }

  std::FILE* file = std::fopen(argv[1], "wb");
  if (file == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  bool written = std::fwrite(data.data(), 1, data.size(), file) == data.size();
  if (std::fclose(file) != 0) written = false;
  if (!written) {
    std::perror(argv[1]);
    std::remove(argv[1]);
    return 1;
  }
  return 0;
}
