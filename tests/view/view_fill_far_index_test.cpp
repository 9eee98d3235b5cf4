// The row fill on a picture of nearly 2^31 pixels, whose far pixels lie more than 2^32 floats
// from the first: the lanes' offsets must not wrap. The store is a zero-filled mapping that only
// the few pixels the view reads ever touch, so the picture costs almost no memory. Each path
// (AVX2 with the AVX-512 arcs, AVX2 alone, portable) is compared byte for byte with the per-pixel
// path through the environment's own lookup.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/view/fill_path.h"
#include "view/color_to_bytes.h"
#include "view/view_fill.h"
#include "image/bilinear_taps.h"
#include "image/bmp_float.h"
#include "image/zero_filled_store.h"
#include "math/environment_map.h"
#include "math/matrix3.h"
#include "math/vector3.h"

namespace {

// 65,536 x 32,767 pixels: 2^31 - 2^16, within the largest picture the readers accept.
constexpr std::int32_t picture_width = 65536;
constexpr std::int32_t picture_height = 32767;
constexpr std::int32_t view_width = 45, view_height = 29;
constexpr float focal_length = 3000.0f;

float offset(std::int32_t position, std::int32_t size) {
  return static_cast<float>(static_cast<double>(position) - static_cast<double>(size) * 0.5);
}

matrix3 orientation_of(float yaw, float pitch) {
  matrix3 m, tilt;
  rotation(m, yaw, 0.0f, 0.0f);
  rotation(tilt, 0.0f, pitch, 0.0f);
  multiply(m, tilt);
  return m;
}

vector3 direction_of(std::int32_t x, std::int32_t y) {
  vector3 d{offset(x, view_width), offset(y, view_height), focal_length};
  normalize(d);
  return d;
}

picture_point point_of(std::int32_t mode, const matrix3& orientation, const vector3& d) {
  const float w = static_cast<float>(picture_width), h = static_cast<float>(picture_height);
  return mode == 1 ? lightmap_point(orientation, d, w, h) : spheremap_point(orientation, d, w, h);
}

std::uint32_t display_bytes(const color& c) {
  const std::array<std::uint8_t, 4> b = color_to_bytes(c);
  std::uint32_t value;
  std::memcpy(&value, b.data(), sizeof value);
  return value;
}

class far_index_test : public testing::TestWithParam<fill_path> {
 protected:
  void SetUp() override {
    if (!use_fill_path(GetParam())) GTEST_SKIP() << "no AVX2 on this processor";
  }
  void TearDown() override { restore_fill_paths(); }
};

struct far_case {
  std::int32_t mode;
  float yaw, pitch;
  bool across_the_seam;  // some lanes sample the last column beside the first
};

TEST_P(far_index_test, far_pixels_equal_the_per_pixel_path) {
  bmp_float picture;
  picture.width = picture_width;
  picture.height = picture_height;
  picture.pixels = static_cast<color*>(
      allocate_image_store(picture_width, picture_height, sizeof(color)));
  ASSERT_NE(picture.pixels, nullptr) << "no room to map the picture";

  // Latitude-longitude high up (rows near the last, through the wrap of negative coordinates),
  // once across the seam of the first and the last column; the light probe low in its disc.
  for (const far_case c : {far_case{2, -90.0f, 70.0f, false}, far_case{2, 90.2f, 70.0f, true},
                           far_case{1, 100.0f, 30.0f, false}, far_case{1, -140.0f, -30.0f, false}}) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + ", yaw " + std::to_string(c.yaw));
    const matrix3 orientation = orientation_of(c.yaw, c.pitch);

    // Random colours on every pixel the view reads; the rest of the store stays zero, so a lane
    // that reads elsewhere gives a different byte.
    std::mt19937 random(static_cast<unsigned>(c.mode * 1000 + c.pitch + 360.0f));
    std::uniform_real_distribution<float> channel(0.05f, 1.0f);
    std::size_t nearest = SIZE_MAX;
    int seam_lanes = 0;
    for (std::int32_t y = 0; y < view_height; ++y) {
      for (std::int32_t x = 0; x < view_width; ++x) {
        const picture_point at = point_of(c.mode, orientation, direction_of(x, y));
        const bilinear_taps taps = find_taps(at.x, at.y, picture_width, picture_height);
        const std::size_t p10 = taps.first + taps.step_x;
        const std::size_t p11 = p10 + taps.step_y;
        for (const std::size_t i : {taps.first, p10, p11, p11 - taps.step_x}) {
          picture.pixels[i] = {channel(random), channel(random), channel(random)};
        }
        nearest = std::min(nearest, taps.first);
        if (taps.step_x != 1) ++seam_lanes;
      }
    }
    // Every pixel the view reads lies where three floats per pixel pass 2^31.
    ASSERT_GT(nearest, std::size_t{INT32_MAX} / 3);
    ASSERT_EQ(seam_lanes > 0, c.across_the_seam);

    background_lightmap lightmap;
    background_spheremap spheremap;
    lightmap.picture = spheremap.picture = &picture;
    lightmap.orientation = spheremap.orientation = orientation;
    background& map = c.mode == 1 ? static_cast<background&>(lightmap) : spheremap;

    const view_fill_job job{picture.pixels, picture_width, picture_height, orientation,
                            focal_length,   view_width,    view_height,    c.mode,
                            pixel_packing::display_rgb0};
    std::vector<std::uint32_t> view(static_cast<std::size_t>(view_width) * view_height);
    fill_view_rows(job, 0, view_height, view.data());
    int differing = 0;
    for (std::int32_t y = 0; y < view_height; ++y) {
      for (std::int32_t x = 0; x < view_width; ++x) {
        ray r;
        r.direction = {offset(x, view_width), offset(y, view_height), focal_length};
        normalize(r.direction);
        const std::uint32_t expected = display_bytes(map.color_at(r));
        const std::uint32_t got = view[static_cast<std::size_t>(y) * view_width + x];
        if (got != expected && ++differing <= 5) {
          ADD_FAILURE() << "pixel (" << x << ", " << y << "): 0x" << std::hex << got
                        << ", per pixel 0x" << expected;
        }
      }
    }
    EXPECT_EQ(differing, 0);
  }
}

std::string path_name(const testing::TestParamInfo<fill_path>& path) {
  return fill_path_name(path.param);
}

INSTANTIATE_TEST_SUITE_P(paths, far_index_test, testing::ValuesIn(every_fill_path), path_name);

}  // namespace
