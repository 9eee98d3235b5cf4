// The row fill of render modes 1 and 2 against the per-pixel path built from the environment
// classes themselves (normalize, color_at, sample, color_to_bytes), byte for byte, on the AVX2
// path and on the portable one. The pictures hold random floats, so that any change in the order
// of the operations changes some byte.
#include "view/view_fill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "tests/view/fill_path.h"
#include "view/color_to_bytes.h"
#include "image/bmp_float.h"
#include "image/zero_filled_store.h"
#include "math/avx2_switch.h"
#include "math/environment_map.h"
#include "math/matrix3.h"
#include "math/vector3.h"

namespace {

// Runs fill_view_rows and a per-pixel reference over one picture, orientation and job, then
// compares the packed 32-bit pixels. view_fill_test takes its small pictures and views from
// fill_cases and tries both render modes and both packings; view_fill_path_test adds a large
// picture filled row by row and a view filled in pieces. The fixtures choose the code path before
// a test body runs and restore the paths afterwards, because that choice outlives a single call.
// The random pictures use fixed seeds, so a mismatch can be reproduced.
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

enum class picture_kind {
  random,      // uniform floats in [0, 1.5): some channels clip
  overflowed,  // random, with about 1 in 50 channels infinite and 1 in 50 NaN
  negative,    // random in [-0.5, 1.5): the conversion's path for negatives
};

// A picture owned by the test, from the allocator that bmp_float releases to.
struct test_picture {
  bmp_float image;

  // Allocates width * height pixels and fills them channel by channel from one generator, so the
  // same size, kind and seed give the same picture on each run.
  test_picture(std::int32_t width, std::int32_t height, picture_kind kind, unsigned seed) {
    image.width = width;
    image.height = height;
    image.pixels = static_cast<color*>(allocate_pixel_store(
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * sizeof(color)));
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> channel(kind == picture_kind::negative ? -0.5f : 0.0f,
                                                  1.5f);
    // Both ends are included, giving a hundred equally likely values: in an overflowed picture 0
    // becomes infinity and 1 becomes NaN, so each turns up in about one channel in a hundred.
    std::uniform_int_distribution<int> odd(0, 99);
    auto next = [&] {
      // The roll is drawn for every kind, even where it is then ignored, so a random and an
      // overflowed picture of the same seed agree up to the first odd channel.
      const int roll = odd(random);
      if (kind == picture_kind::overflowed && roll < 2) return roll == 0 ? inf : nan;
      return channel(random);
    };
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    for (std::size_t i = 0; i < count; ++i) {
      image.pixels[i].red = next();
      image.pixels[i].green = next();
      image.pixels[i].blue = next();
    }
  }
};

// The camera matrix of the render step: Ry(yaw) * Rx(pitch).
matrix3 orientation_of(float yaw, float pitch) {
  matrix3 m, tilt;
  rotation(m, yaw, 0.0f, 0.0f);
  rotation(tilt, 0.0f, pitch, 0.0f);
  // The product is left in m. The order matters: with both angles in play, the tilt multiplied on
  // the other side would give a different camera.
  multiply(m, tilt);
  return m;
}

// Distance of a pixel from the middle of the view, worked out in double and rounded to float once.
// A width of 7 gives -3.5 for pixel 0 and 2.5 for pixel 6; a width of 40 gives exactly 0 for pixel
// 20.
float offset(std::int32_t position, std::int32_t size) {
  return static_cast<float>(static_cast<double>(position) - static_cast<double>(size) * 0.5);
}

// Lays the bytes out in memory order and copies them into a word, so comparing words compares
// memory on any byte order. Colour bytes 10, 20, 30 become 10, 20, 30, 0 for display and 1, 10,
// 20, 30 for export; the fourth input byte is not used.
std::uint32_t packed_memory(const std::array<std::uint8_t, 4>& b, pixel_packing packing) {
  const std::uint8_t bytes[4] = {packing == pixel_packing::display_rgb0 ? b[0] : std::uint8_t{1},
                                 packing == pixel_packing::display_rgb0 ? b[1] : b[0],
                                 packing == pixel_packing::display_rgb0 ? b[2] : b[1],
                                 packing == pixel_packing::display_rgb0 ? std::uint8_t{0} : b[2]};
  std::uint32_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

// One pixel the straight way, through the environment object's own lookup.
std::uint32_t straight_pixel(background& map, float rx, float ry, float focal_length,
                             pixel_packing packing) {
  ray view;
  view.direction = {rx, ry, focal_length};
  normalize(view.direction);
  return packed_memory(color_to_bytes(map.color_at(view)), packing);
}

// The reference side of the comparison: one environment object for each mode. Both keep a pointer
// to the picture, which must therefore outlive this object.
struct straight_view {
  background_lightmap lightmap;
  background_spheremap spheremap;

  straight_view(bmp_float& picture, const matrix3& orientation) {
    lightmap.picture = &picture;
    lightmap.orientation = orientation;
    spheremap.picture = &picture;
    spheremap.orientation = orientation;
  }

  std::uint32_t pixel(const view_fill_job& job, std::int32_t x, std::int32_t y) {
    // The two classes are different types, so one arm is cast to the base for the conditional to
    // have a common type. Any mode other than 1 takes the spheremap.
    background& map = job.mode == 1 ? static_cast<background&>(lightmap) : spheremap;
    // View size, focal length and packing come from the job, but picture and orientation were set
    // in the constructor; the job must be built from the same two or the comparison means nothing.
    return straight_pixel(map, offset(x, job.view_width), offset(y, job.view_height),
                          job.focal_length, job.packing);
  }
};

// Z pressed (divide) or X pressed (multiply) again and again from 400, each step in double
// rounded to float; stops after presses steps or as soon as done says so.
template <class stop_rule>
float zoomed(bool narrower, int presses, stop_rule done) {
  float f = 400.0f;
  // The rule is tested before each step, so the value returned is the first that satisfies it. The
  // limit on presses ends the loop even if the rule never holds.
  for (int i = 0; i < presses && !done(f); ++i) {
    f = static_cast<float>(narrower ? static_cast<double>(f) * 1.2 : static_cast<double>(f) / 1.2);
  }
  return f;
}

// With a rule that never holds, exactly the given number of steps is taken: one press gives about
// 333.3 when widening and 480 when narrowing.
float zoomed(bool narrower, int presses) {
  return zoomed(narrower, presses, [](float) { return false; });
}

// One row of the table. The name becomes part of the GoogleTest test name, so it must be unique
// and made of letters, digits and underscores. The stretch stands last with a default so that most
// rows can leave it out.
struct fill_case {
  std::string name;
  std::int32_t picture_width, picture_height;
  std::int32_t view_width, view_height;
  float yaw, pitch, focal_length;
  picture_kind kind;
  // Rows 1 and 2 of the orientation are multiplied by this: the fill takes any matrix, and a
  // stretched one sends the light probe's coordinates far beyond the picture.
  float stretch = 1.0f;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// fill_case; without it a failure would print the raw bytes of the struct.
void PrintTo(const fill_case& c, std::ostream* os) {
  *os << c.name;
}

// Many view widths, such as 7, 33, 37 and 203, are no multiple of eight, the number of floats in
// an AVX2 register, so rows end in a partial group. The row with 300 narrowing steps has a focal
// length near 2.3e26, finite itself but with a square beyond the range of float.
std::vector<fill_case> fill_cases() {
  // Stops at the first value below the smallest normal float, after roughly 500 divisions.
  const float first_subnormal =
      zoomed(false, 100000, [](float f) { return f < std::numeric_limits<float>::min(); });
  const float zero = zoomed(false, 100000, [](float f) { return f == 0.0f; });
  const float infinite = zoomed(true, 100000, [](float f) { return std::isinf(f); });
  return {
      {"one_pixel_picture", 1, 1, 7, 5, 0, 0, 400, picture_kind::random},
      {"three_by_five", 3, 5, 33, 17, 30, -20, 12, picture_kind::random},
      {"seventeen_by_nine", 17, 9, 31, 23, -75, 40, 9.5f, picture_kind::random},
      {"one_pixel_view", 64, 32, 1, 1, 10, 5, 400, picture_kind::random},
      {"odd_view", 128, 64, 37, 19, 12.5f, -7.5f, 20, picture_kind::random},
      {"wide_strip", 96, 48, 203, 3, 0, 0, 30, picture_kind::random},
      {"yaw_90", 64, 32, 41, 29, 90, 0, 15, picture_kind::random},
      {"yaw_180", 64, 32, 41, 29, 180, 0, 15, picture_kind::random},
      {"yaw_270", 64, 32, 41, 29, 270, 0, 15, picture_kind::random},
      {"yaw_minus_90", 64, 32, 41, 29, -90, 0, 15, picture_kind::random},
      {"pitch_90", 64, 32, 41, 29, 0, 90, 15, picture_kind::random},
      {"pitch_minus_90", 64, 32, 41, 29, 45, -90, 15, picture_kind::random},
      {"yaw_720_pitch_450", 64, 32, 41, 29, 720, 450, 15, picture_kind::random},
      {"wide_after_100_z", 64, 32, 40, 30, 20, 10, zoomed(false, 100), picture_kind::random},
      {"first_subnormal_focal_length", 64, 32, 40, 30, 20, 10, first_subnormal,
       picture_kind::random},
      {"zero_focal_length", 64, 32, 40, 30, 20, 10, zero, picture_kind::random},
      {"zero_focal_length_square", 64, 32, 40, 30, 0, 0, zero, picture_kind::random},
      {"narrow_after_100_x", 64, 32, 40, 30, 20, 10, zoomed(true, 100), picture_kind::random},
      {"narrow_after_300_x", 64, 32, 40, 30, 20, 10, zoomed(true, 300), picture_kind::random},
      {"infinite_focal_length", 64, 32, 40, 30, 20, 10, infinite, picture_kind::random},
      {"overflowed_brightness", 48, 24, 45, 27, 33, -12, 18, picture_kind::overflowed},
      {"negative_channels", 48, 24, 45, 27, -33, 12, 18, picture_kind::negative},
      {"coordinates_a_few_sizes_out", 48, 24, 45, 27, 25, 15, 18, picture_kind::random, 7.3f},
      {"coordinates_beyond_the_int_range", 48, 24, 45, 27, 25, 15, 18, picture_kind::random,
       3.1e9f},
  };
}

// Every test runs on each path: AVX2 with and without the AVX-512 arcs, and the portable one.
class view_fill_test : public testing::TestWithParam<std::tuple<fill_case, fill_path>> {
 protected:
  void SetUp() override {
    // Skipping here keeps the test body from running, while TearDown still runs and restores the
    // paths.
    if (!use_fill_path(std::get<1>(GetParam()))) GTEST_SKIP() << "no AVX2 on this processor";
  }
  void TearDown() override { restore_fill_paths(); }
};

TEST_P(view_fill_test, equals_the_per_pixel_path) {
  const fill_case& c = std::get<0>(GetParam());
  test_picture picture(c.picture_width, c.picture_height, c.kind, 12345);
  matrix3 orientation = orientation_of(c.yaw, c.pitch);
  // Row 0 keeps its scale, so a stretch other than 1 leaves a matrix that is no longer a rotation.
  for (int i = 1; i < 3; ++i) {
    for (float& element : orientation.m[i]) element *= c.stretch;
  }
  // Built only after the stretch, so that the reference and the job below see the same matrix.
  straight_view straight(picture.image, orientation);
  for (std::int32_t mode : {1, 2}) {
    for (pixel_packing packing : {pixel_packing::display_rgb0, pixel_packing::export_1rgb}) {
      SCOPED_TRACE("mode " + std::to_string(mode) +
                   (packing == pixel_packing::display_rgb0 ? ", display" : ", export"));
      const view_fill_job job{picture.image.pixels,
                              c.picture_width,
                              c.picture_height,
                              orientation,
                              c.focal_length,
                              c.view_width,
                              c.view_height,
                              mode,
                              packing};
      std::vector<std::uint32_t> view(static_cast<std::size_t>(c.view_width) * c.view_height);
      fill_view_rows(job, 0, c.view_height, view.data());
      int differing = 0;
      for (std::int32_t y = 0; y < c.view_height; ++y) {
        for (std::int32_t x = 0; x < c.view_width; ++x) {
          const std::uint32_t expected = straight.pixel(job, x, y);
          const std::uint32_t got = view[static_cast<std::size_t>(y) * c.view_width + x];
          // Every mismatch raises the count, but only the first five are reported one by one; the
          // check after the loops gives the total.
          if (got != expected && ++differing <= 5) {
            ADD_FAILURE() << "pixel (" << x << ", " << y << "): 0x" << std::hex << got
                          << ", per pixel 0x" << expected;
          }
        }
      }
      EXPECT_EQ(differing, 0);
    }
  }
}

std::string case_name(const testing::TestParamInfo<std::tuple<fill_case, fill_path>>& row) {
  return std::get<0>(row.param).name + "_" + fill_path_name(std::get<1>(row.param));
}

// Pairs every case with every path, which is why case_name joins both names: either alone would
// repeat.
INSTANTIATE_TEST_SUITE_P(cases, view_fill_test,
                         testing::Combine(testing::ValuesIn(fill_cases()),
                                          testing::ValuesIn(every_fill_path)),
                         case_name);

class view_fill_path_test : public testing::TestWithParam<fill_path> {
 protected:
  void SetUp() override {
    if (!use_fill_path(GetParam())) GTEST_SKIP() << "no AVX2 on this processor";
  }
  void TearDown() override { restore_fill_paths(); }
};

TEST_P(view_fill_path_test, large_picture_on_every_fifth_row) {
  // The size the viewer is made for: a 4096 x 2048 picture on a 1920 x 1080 view, compared on a
  // subsample of rows, each filled on its own. Rows left out keep their sentinel.
  test_picture picture(4096, 2048, picture_kind::random, 99);
  constexpr std::int32_t width = 1920, height = 1080;
  // None of its four bytes is zero, whereas a display pixel has a zero byte, so no correctly
  // filled pixel can be mistaken for an untouched one.
  constexpr std::uint32_t sentinel = 0xA5C3E1F7u;
  const matrix3 orientation = orientation_of(-35.0f, 20.0f);
  straight_view straight(picture.image, orientation);
  for (std::int32_t mode : {1, 2}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    const view_fill_job job{
        picture.image.pixels,       4096, 2048, orientation, 400.0f, width, height, mode,
        pixel_packing::display_rgb0};
    std::vector<std::uint32_t> view(static_cast<std::size_t>(width) * height, sentinel);
    std::vector<std::int32_t> rows;
    for (std::int32_t y = 0; y < height; y += 5) rows.push_back(y);
    // The steps of five end at 1075, so the last row, 1079, is added by hand; it is no multiple of
    // five and is not filled twice.
    rows.push_back(height - 1);
    int differing = 0;
    for (std::int32_t y : rows) {
      // The end row is exclusive, and the pointer is to the start of the whole view, not of the
      // row: row y lands at y * width, where the next loop reads it.
      fill_view_rows(job, y, y + 1, view.data());
      for (std::int32_t x = 0; x < width; ++x) {
        if (view[static_cast<std::size_t>(y) * width + x] != straight.pixel(job, x, y)) ++differing;
      }
    }
    EXPECT_EQ(differing, 0);
    // Rows 1 and 1078 are in no filled range. Pixel 7 of row 1 lies just past the end of row 0,
    // where a store running over the row's end would show; the next check looks at the row before
    // the last.
    EXPECT_EQ(view[1 * width + 7], sentinel);
    EXPECT_EQ(view[static_cast<std::size_t>(height - 2) * width + 9], sentinel);
  }
}

TEST_P(view_fill_path_test, any_split_of_the_rows_gives_the_same_bytes) {
  test_picture picture(40, 20, picture_kind::random, 5);
  const view_fill_job job{
      picture.image.pixels,      40, 20, orientation_of(15, 25), 11.0f, 29, 31, 2,
      pixel_packing::export_1rgb};
  std::vector<std::uint32_t> whole(29 * 31), pieces(29 * 31);
  fill_view_rows(job, 0, 31, whole.data());
  // Pieces of 1, 3, 5, 7 and 9 rows cover 0 to 25; the next would reach 36 and is cut to 31. Each
  // starts where the previous one ended, so no row is left out or filled twice.
  for (std::int32_t first = 0, length = 1; first < 31; first += length, length += 2) {
    fill_view_rows(job, first, std::min(first + length, 31), pieces.data());
  }
  // The pieces start as zeros and an export pixel carries a byte of 1, so a row that was skipped
  // would differ from the whole fill.
  EXPECT_EQ(pieces, whole);
}

std::string path_name(const testing::TestParamInfo<fill_path>& path) {
  return fill_path_name(path.param);
}

INSTANTIATE_TEST_SUITE_P(paths, view_fill_path_test, testing::ValuesIn(every_fill_path),
                         path_name);

}  // namespace
