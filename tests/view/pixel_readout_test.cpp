// The pixel readout on a PFM picture read by the loader and given the display tone, after
// brightness steps: the pixel under each view pixel against a straight computation of the view's
// mapping in double, and its value against the file's own float within the stated rounding.
#include "view/pixel_readout.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "view/camera.h"
#include "view/display_tone.h"
#include "view/tone_request.h"
#include "view/view_state.h"
#include "view/viewed_picture.h"
#include "image/zero_filled_store.h"
#include "picture/picture_loader.h"

namespace {

constexpr int picture_width = 37;
constexpr int picture_height = 23;

// The file's values: none exact in binary, from about 1e-4 to about 1e3, each channel its own.
float file_value(int x, int y, int channel) {
  const double exponent = (x - 18) / 6.0 + (y - 11) / 9.0 + channel * 0.37;
  return static_cast<float>(1.1 * std::pow(10.0, exponent));
}

// A PFM file of the values above: bottom row first, little-endian floats. Each process has its
// own, since CTest runs the cases side by side.
std::string write_pfm() {
  const std::string path =
      ::testing::TempDir() + "pixel_readout_test_" + std::to_string(getpid()) + ".pfm";
  std::ofstream out(path, std::ios::binary);
  out << "PF\n" << picture_width << " " << picture_height << "\n-1.0\n";
  for (int y = picture_height - 1; y >= 0; --y)
    for (int x = 0; x < picture_width; ++x)
      for (int c = 0; c < 3; ++c) {
        const float v = file_value(x, y, c);
        out.write(reinterpret_cast<const char*>(&v), sizeof v);
      }
  return path;
}

// The picture point of view pixel (vx, vy), straight from the layouts' formulas in double, with
// the camera Ry(yaw) Rx(pitch) built in double from the degrees.
std::pair<double, double> straight_point(int mode, int view_width, int view_height,
                                         double focal_length, double yaw_degrees,
                                         double pitch_degrees, int vx, int vy) {
  const double a = yaw_degrees * std::numbers::pi / 180.0;
  const double b = pitch_degrees * std::numbers::pi / 180.0;
  const double ry[3][3] = {
      {std::cos(a), 0, -std::sin(a)}, {0, 1, 0}, {std::sin(a), 0, std::cos(a)}};
  const double rx[3][3] = {
      {1, 0, 0}, {0, std::cos(b), std::sin(b)}, {0, -std::sin(b), std::cos(b)}};
  double m[3][3] = {};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) m[i][j] += ry[i][k] * rx[k][j];
  double d[3] = {vx - view_width / 2.0, vy - view_height / 2.0, focal_length};
  const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  for (double& c : d) c /= length;
  double e[3];
  for (int i = 0; i < 3; ++i) e[i] = m[i][0] * d[0] + m[i][1] * d[1] + m[i][2] * d[2];
  const double w = picture_width, h = picture_height;
  if (mode == 1) {
    const double q = 1.0 - e[0] * e[0];
    const double r = q > 0 ? std::acos(e[0]) / std::sqrt(q) / (2 * std::numbers::pi) : 0.0;
    return {(0.5 - e[2] * r) * w, (e[1] * r + 0.5) * h};
  }
  const double u = std::atan2(e[2], e[0]) / (-2 * std::numbers::pi) + 0.5;
  const double v = std::acos(e[1]) / -std::numbers::pi;
  return {u * w, v * h};
}

// The pixel nearest to a coordinate, wrapped; false when the coordinate lies so close to the
// half-way point between two pixels that single precision may fall on either side.
bool nearest(double coordinate, int size, int* index) {
  const double fraction = coordinate - std::floor(coordinate);
  if (std::abs(fraction - 0.5) < 1e-3) return false;
  const long long i = static_cast<long long>(std::floor(coordinate + 0.5));
  *index = static_cast<int>(((i % size) + size) % size);
  return true;
}

// The stretch's pixel: view position times picture size over view size, truncated; false near a
// whole number, where the stretch's repeated single-precision additions may fall on either side.
bool stretched(int position, int size, int view_size, int* index) {
  const double at = static_cast<double>(position) * size / view_size;
  const double fraction = at - std::floor(at);
  if (position != 0 && (fraction < 1e-3 || fraction > 1 - 1e-3)) return false;
  *index = static_cast<int>(std::floor(at));
  return true;
}

struct readout_case {
  std::string name;
  int mode;
  float yaw, pitch, focal_length;
  std::vector<int> tone_requests;  // 1 brighter, 2 darker, one render step each
  float display_exposure;          // 0.5, or 1.0 for a display-encoded picture
};

void PrintTo(const readout_case& c, std::ostream* out) {
  *out << c.name;
}

class pixel_readout_of_loaded_picture : public ::testing::TestWithParam<readout_case> {
 protected:
  // The picture and the view state are the program's globals: the next test finds them as new.
  void TearDown() override {
    release_pixel_store(picture.pixels);
    picture.pixels = nullptr;
    picture.width = picture.height = 0;
    brightness_steps = 0;
    reset_view();
    update_orientation();
  }
};

TEST_P(pixel_readout_of_loaded_picture, gives_the_pixel_under_the_view_pixel_and_its_file_value) {
  const readout_case& c = GetParam();
  const std::string path = write_pfm();
  ASSERT_FALSE(load_picture(picture, path.c_str()).refused());
  std::remove(path.c_str());
  ASSERT_EQ(picture.width, picture_width);
  picture.set_tone(initial_gamma, c.display_exposure);
  brightness_steps = 0;
  for (int request : c.tone_requests) {
    tone_request = request;
    apply_tone_request();
  }

  yaw = c.yaw;
  pitch = c.pitch;
  update_orientation();
  constexpr int view_width = 60, view_height = 44;
  const readout_view view{c.mode, view_width, view_height, c.focal_length, camera_matrix};
  const stored_tone tone{initial_gamma, c.display_exposure, brightness_steps};
  // The rounding of the display tone's power to float, raised to about 2.2, and a little for the
  // double operations.
  const double bound = 2.2 * std::ldexp(1.0, -24) + 1e-14;

  int compared = 0;
  std::set<std::pair<int, int>> seen;
  for (int vy = 0; vy < view_height; ++vy) {
    for (int vx = 0; vx < view_width; ++vx) {
      pixel_value value;
      ASSERT_TRUE(
          read_pixel(picture.pixels, picture.width, picture.height, view, tone, vx, vy, &value));
      seen.insert({value.x, value.y});
      const double file[3] = {file_value(value.x, value.y, 0), file_value(value.x, value.y, 1),
                              file_value(value.x, value.y, 2)};
      const double read[3] = {value.red, value.green, value.blue};
      for (int ch = 0; ch < 3; ++ch)
        ASSERT_LE(std::abs(read[ch] - file[ch]), bound * file[ch])
            << "view pixel " << vx << "," << vy << " channel " << ch << ": " << read[ch]
            << " for the file's " << file[ch];
      const double luminance = 0.2126 * file[0] + 0.7152 * file[1] + 0.0722 * file[2];
      ASSERT_LE(std::abs(value.luminance - luminance), bound * luminance);

      int x = 0, y = 0;
      bool certain = false;
      if (c.mode == 0) {
        certain = stretched(vx, picture_width, view_width, &x) &&
                  stretched(vy, picture_height, view_height, &y);
      } else {
        const auto [px, py] =
            straight_point(c.mode, view_width, view_height, c.focal_length, c.yaw, c.pitch, vx, vy);
        certain = nearest(px, picture_width, &x) && nearest(py, picture_height, &y);
      }
      if (!certain) continue;
      ++compared;
      ASSERT_EQ(std::make_pair(value.x, value.y), std::make_pair(x, y))
          << "view pixel " << vx << "," << vy;
    }
  }
  // Nearly every view pixel is far enough from a pixel boundary to be compared, and the view
  // reaches pixels all over the picture.
  EXPECT_GT(compared, view_width * view_height * 9 / 10);
  EXPECT_GT(seen.size(), static_cast<std::size_t>(picture_width * picture_height / 6));
}

INSTANTIATE_TEST_SUITE_P(
    cases, pixel_readout_of_loaded_picture,
    ::testing::Values(
        readout_case{"whole_picture", 0, 0.0f, 0.0f, 400.0f, {}, 0.5f},
        readout_case{"whole_picture_after_c_c_v", 0, 0.0f, 0.0f, 400.0f, {1, 1, 2}, 0.5f},
        readout_case{"light_probe_wide", 1, 0.0f, 0.0f, 6.0f, {}, 0.5f},
        readout_case{"light_probe_turned_after_v_v", 1, 35.0f, -20.0f, 20.0f, {2, 2}, 0.5f},
        readout_case{"light_probe_display_encoded_after_c", 1, -120.0f, 10.0f, 8.0f, {1}, 1.0f},
        readout_case{"panorama_wide", 2, 0.0f, 0.0f, 10.0f, {}, 0.5f},
        readout_case{"panorama_turned_after_c_v_c", 2, 250.0f, 40.0f, 18.0f, {1, 2, 1}, 0.5f},
        readout_case{"panorama_display_encoded_after_v", 2, 10.0f, -65.0f, 25.0f, {2}, 1.0f}),
    [](const ::testing::TestParamInfo<readout_case>& row) { return row.param.name; });

TEST(pixel_readout, is_off_for_view_pixels_off_the_view_and_for_other_modes) {
  const color pixels[4] = {};
  readout_view view{1, 8, 6, 400.0f, {}};
  const stored_tone tone{initial_gamma, 0.5f, 0};
  pixel_value value;
  for (const auto& [vx, vy] : std::vector<std::pair<int, int>>{{-1, 0}, {8, 0}, {0, -1}, {0, 6}})
    EXPECT_FALSE(read_pixel(pixels, 2, 2, view, tone, vx, vy, &value)) << vx << "," << vy;
  EXPECT_TRUE(read_pixel(pixels, 2, 2, view, tone, 7, 5, &value));
  view.mode = 3;
  EXPECT_FALSE(read_pixel(pixels, 2, 2, view, tone, 0, 0, &value));
}

}  // namespace
