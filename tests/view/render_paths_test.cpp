// The render step's row fills on the worker pool against its straight per-pixel loops
// (render_view_reference): every byte of the display buffer, and the scratch values that the
// step leaves behind (camera_ray, the environments' and the picture's lookups), for every mode,
// with one and several workers, on the AVX2 path and on the portable one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "tests/view/fill_path.h"
#include "view/camera.h"
#include "view/display_buffer.h"
#include "view/export_image.h"
#include "view/render_view.h"
#include "view/view_state.h"
#include "view/viewed_picture.h"
#include "image/bmp_8.h"
#include "image/worker_pool.h"
#include "image/zero_filled_store.h"
#include "math/avx2_switch.h"

namespace {

std::uint32_t bits_of(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

// Equal bit for bit (NaNs included).
void expect_same_color(const color& got, const color& expected, const char* what) {
  EXPECT_EQ(bits_of(got.red), bits_of(expected.red)) << what;
  EXPECT_EQ(bits_of(got.green), bits_of(expected.green)) << what;
  EXPECT_EQ(bits_of(got.blue), bits_of(expected.blue)) << what;
}

// What a render step leaves behind besides the buffer.
struct scratch_values {
  vector3 direction;
  color lightmap_lookup, spheremap_lookup, picture_lookup;
};

scratch_values scratch_now() {
  return {camera_ray.direction, lightmap.lookup, spheremap.lookup, picture.lookup};
}

struct render_case {
  std::string name;
  std::int32_t picture_width, picture_height;
  std::int32_t view_width, view_height;
  float yaw, pitch, focal_length;
  int brighter_steps;  // set_tone(1, 2) applied this often before rendering: 130 overflows
};

// Z (divide) or X (multiply) pressed presses times from 400, in double rounded each step.
float zoomed(bool narrower, int presses) {
  float f = 400.0f;
  for (int i = 0; i < presses; ++i) {
    f = static_cast<float>(narrower ? static_cast<double>(f) * 1.2 : static_cast<double>(f) / 1.2);
  }
  return f;
}

std::vector<render_case> render_cases() {
  return {
      {"one_pixel_picture", 1, 1, 9, 7, 0, 0, 400, 0},
      {"three_by_five", 3, 5, 35, 21, 25, -10, 10, 0},
      {"seventeen_by_nine", 17, 9, 33, 19, -60, 35, 7.5f, 0},
      {"large_picture", 4096, 2048, 481, 271, 15, -5, 400, 0},
      {"start_view", 64, 32, 64, 48, 0, 0, 400, 0},
      {"yaw_90_pitch_90", 64, 32, 45, 31, 90, 90, 20, 0},
      {"yaw_180_pitch_minus_90", 64, 32, 45, 31, 180, -90, 20, 0},
      {"yaw_270", 64, 32, 45, 31, 270, 0, 20, 0},
      {"after_300_z", 64, 32, 45, 31, 10, 10, zoomed(false, 300), 0},
      {"after_550_z", 64, 32, 45, 31, 10, 10, zoomed(false, 550), 0},  // subnormal
      {"after_700_z", 64, 32, 46, 32, 0, 0, zoomed(false, 700), 0},    // zero
      {"after_200_x", 64, 32, 45, 31, 10, 10, zoomed(true, 200), 0},
      {"after_500_x", 64, 32, 45, 31, 10, 10, zoomed(true, 500), 0},  // infinite
      {"overflowed_brightness", 64, 32, 45, 31, 30, 15, 25, 130},
  };
}

void PrintTo(const render_case& c, std::ostream* os) {
  *os << c.name;
}

class render_paths_test
    : public testing::TestWithParam<std::tuple<render_case, std::size_t, fill_path>> {
 protected:
  std::vector<std::uint32_t> buffer;

  void SetUp() override {
    if (!use_fill_path(std::get<2>(GetParam()))) GTEST_SKIP() << "no AVX2 on this processor";
    set_worker_count(std::get<1>(GetParam()));
    const render_case& c = std::get<0>(GetParam());
    yaw = c.yaw;
    pitch = c.pitch;
    focal_length = c.focal_length;
    tone_request = 0;
    camera_ray = ray{};
    lightmap.picture = &picture;
    spheremap.picture = &picture;
    make_picture(c.picture_width, c.picture_height);
    for (int i = 0; i < c.brighter_steps; ++i) picture.set_tone(1.0f, 2.0f);
    display_width = c.view_width;
    display_height = c.view_height;
    buffer.assign(static_cast<std::size_t>(c.view_width) * c.view_height, 0);
    display_buffer = buffer.data();
  }

  void TearDown() override {
    restore_fill_paths();
    set_worker_count(0);
    release_pixel_store(picture.pixels);
    picture.pixels = nullptr;
    picture.width = 0;
    picture.height = 0;
    display_buffer = nullptr;
    display_width = -1;
    display_height = -1;
  }

  // Random floats in [0, 1.5), not halves and quarters, so that an order change shows.
  static void make_picture(std::int32_t width, std::int32_t height) {
    release_pixel_store(picture.pixels);
    picture.width = width;
    picture.height = height;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    picture.pixels = static_cast<color*>(allocate_pixel_store(count * sizeof(color)));
    std::mt19937 random(2026);
    std::uniform_real_distribution<float> channel(0.0f, 1.5f);
    for (std::size_t i = 0; i < count; ++i) {
      picture.pixels[i] = {channel(random), channel(random), channel(random)};
    }
  }

  static void clear_scratch() {
    camera_ray = ray{};
    lightmap.lookup = spheremap.lookup = picture.lookup = color{};
  }

  // Renders through both paths from the same scratch values and compares what they leave.
  void expect_same_render(std::int32_t mode) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    render_mode = mode;
    clear_scratch();
    render_view_reference();
    const std::vector<std::uint32_t> straight = buffer;
    const scratch_values straight_scratch = scratch_now();

    std::fill(buffer.begin(), buffer.end(), 0xA5C3E1F7u);
    clear_scratch();
    render_view();
    int differing = 0;
    for (std::size_t i = 0; i < buffer.size(); ++i) {
      if (buffer[i] != straight[i] && ++differing <= 5) {
        ADD_FAILURE() << "pixel (" << i % display_width << ", " << i / display_width << "): 0x"
                      << std::hex << buffer[i] << ", straight 0x" << straight[i];
      }
    }
    EXPECT_EQ(differing, 0);

    expect_same_scratch(scratch_now(), straight_scratch);
  }

  static void expect_same_scratch(const scratch_values& got, const scratch_values& expected) {
    EXPECT_EQ(bits_of(got.direction.x), bits_of(expected.direction.x));
    EXPECT_EQ(bits_of(got.direction.y), bits_of(expected.direction.y));
    EXPECT_EQ(bits_of(got.direction.z), bits_of(expected.direction.z));
    expect_same_color(got.lightmap_lookup, expected.lightmap_lookup, "lightmap");
    expect_same_color(got.spheremap_lookup, expected.spheremap_lookup, "spheremap");
    expect_same_color(got.picture_lookup, expected.picture_lookup, "picture");
  }
};

TEST_P(render_paths_test, every_mode_gives_the_same_bytes_and_scratch_values) {
  for (std::int32_t mode : {0, 1, 2}) expect_same_render(mode);
}

TEST_P(render_paths_test, the_export_image_equals_its_straight_loops) {
  // After a render step, as the S key finds the view: the orientation is set, nothing pending.
  for (std::int32_t mode : {0, 1, 2}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    render_mode = mode;
    render_view();
    clear_scratch();
    argb_image straight{0, 0, nullptr};
    ASSERT_EQ(render_export_image_reference(straight), export_outcome::made);
    const scratch_values straight_scratch = scratch_now();
    clear_scratch();
    argb_image fast{0, 0, nullptr};
    ASSERT_EQ(render_export_image(fast), export_outcome::made);
    ASSERT_EQ(fast.width, straight.width);
    ASSERT_EQ(fast.height, straight.height);
    const std::size_t count = static_cast<std::size_t>(fast.width) * fast.height;
    EXPECT_TRUE(std::equal(fast.pixels, fast.pixels + count, straight.pixels));
    expect_same_scratch(scratch_now(), straight_scratch);
    release_export_image(fast);
    release_export_image(straight);
  }
}

TEST_P(render_paths_test, a_pending_brighter_step_is_applied_once_on_either_path) {
  // Each path starts from the same picture: the tone step changes it in place.
  const std::size_t count = static_cast<std::size_t>(picture.width) * picture.height;
  const std::vector<color> original(picture.pixels, picture.pixels + count);
  for (std::int32_t mode : {0, 1, 2}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    render_mode = mode;
    std::copy(original.begin(), original.end(), picture.pixels);
    tone_request = 1;
    render_view_reference();
    const std::vector<std::uint32_t> straight = buffer;
    std::copy(original.begin(), original.end(), picture.pixels);
    tone_request = 1;
    render_view();
    EXPECT_EQ(tone_request, 0);
    EXPECT_EQ(buffer, straight);
  }
}

TEST_P(render_paths_test, an_eight_bit_picture_goes_through_its_own_sample) {
  // The row fill reads float pixels; environments that point at another image kind take the
  // per-pixel path inside the fast step, and still leave the same bytes and scratch values.
  bmp_8 bytes;
  bytes.width = 23;
  bytes.height = 11;
  const std::size_t count = 23 * 11;
  bytes.pixels = static_cast<std::uint8_t*>(allocate_pixel_store(4 * count));
  std::mt19937 random(3);
  for (std::size_t i = 0; i < 4 * count; ++i) bytes.pixels[i] = static_cast<std::uint8_t>(random());
  lightmap.picture = &bytes;
  spheremap.picture = &bytes;
  for (std::int32_t mode : {1, 2}) expect_same_render(mode);
  lightmap.picture = &picture;
  spheremap.picture = &picture;
}

std::string case_name(
    const testing::TestParamInfo<std::tuple<render_case, std::size_t, fill_path>>& row) {
  return std::get<0>(row.param).name + "_" + std::to_string(std::get<1>(row.param)) +
         (std::get<1>(row.param) == 1 ? "_worker_" : "_workers_") +
         fill_path_name(std::get<2>(row.param));
}

INSTANTIATE_TEST_SUITE_P(cases, render_paths_test,
                         testing::Combine(testing::ValuesIn(render_cases()),
                                          testing::Values(std::size_t{1}, std::size_t{3},
                                                          std::size_t{8}, std::size_t{15}),
                                          testing::ValuesIn(every_fill_path)),
                         case_name);

}  // namespace
