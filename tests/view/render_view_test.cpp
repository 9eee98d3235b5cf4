// The render step against pictures built in memory, and the byte conversion.
#include "view/render_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "view/color_to_bytes.h"
#include "view/camera.h"
#include "view/display_buffer.h"
#include "view/viewed_picture.h"
#include "view/view_state.h"
#include "image/zero_filled_store.h"

namespace {

using shown_bytes = std::array<int, 4>;

// A colour whose bytes name the pixel it came from: red byte x, green byte y, blue 255. The half
// step keeps the truncating conversion on the intended byte.
color coded(int x, int y) {
  return {(static_cast<float>(x) + 0.5f) / 255.0f, (static_cast<float>(y) + 0.5f) / 255.0f, 1.0f};
}

shown_bytes coded_bytes(int x, int y) {
  return {x, y, 255, 0};
}

// Names the instances of a table by their name field.
template <class table_case>
std::string case_name(const ::testing::TestParamInfo<table_case>& row) {
  return row.param.name;
}

constexpr std::uint32_t untouched = 0xA5C3E1F7u;

class render_view_test : public ::testing::Test {
 protected:
  std::vector<std::uint32_t> buffer;

  void SetUp() override {
    reset_view();
    lightmap.picture = &picture;
    spheremap.picture = &picture;
  }

  void TearDown() override {
    release_pixel_store(picture.pixels);
    picture.pixels = nullptr;
    picture.width = 0;
    picture.height = 0;
    display_buffer = nullptr;
    display_width = -1;
    display_height = -1;
  }

  static void make_picture(int width, int height, const std::function<color(int, int)>& fill) {
    release_pixel_store(picture.pixels);
    picture.width = width;
    picture.height = height;
    picture.pixels = static_cast<color*>(
        allocate_pixel_store(static_cast<std::size_t>(width) * height * sizeof(color)));
    ASSERT_NE(picture.pixels, nullptr);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) picture.pixels[y * width + x] = fill(x, y);
    }
  }

  void make_view(int width, int height) {
    display_width = width;
    display_height = height;
    buffer.assign(static_cast<std::size_t>(width) * height, untouched);
    display_buffer = buffer.data();
  }

  shown_bytes shown(int x, int y) const {
    std::array<std::uint8_t, 4> bytes;
    std::memcpy(bytes.data(), &buffer[static_cast<std::size_t>(y) * display_width + x], 4);
    return {bytes[0], bytes[1], bytes[2], bytes[3]};
  }
};

TEST_F(render_view_test, start_view_centre_shows_quarter_width_and_middle_row) {
  // Both maps put the view axis (0, 0, 1) a quarter of the width from the left; the
  // latitude-longitude map reaches the middle row by wrapping y = -height / 2. Only pixel (2, 2)
  // of the picture is white: the centre of the view hits it exactly and shows 255, while its
  // neighbours, a fraction of a picture pixel off, blend in some black.
  make_picture(8, 4, [](int x, int y) { return x == 2 && y == 2 ? color{1, 1, 1} : color{}; });
  make_view(6, 4);
  for (int mode : {1, 2}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    render_mode = mode;
    render_view();
    EXPECT_EQ(shown(3, 2), (shown_bytes{255, 255, 255, 0}));
    for (auto [x, y] : {std::pair{2, 2}, std::pair{4, 2}, std::pair{3, 1}, std::pair{3, 3}}) {
      EXPECT_LT(shown(x, y)[0], 255) << "at " << x << ", " << y;
      EXPECT_GT(shown(x, y)[0], 200) << "at " << x << ", " << y;
    }
  }
}

TEST_F(render_view_test, view_is_upright_and_not_mirrored) {
  make_picture(128, 64, coded);
  make_view(64, 64);
  focal_length = 50.0f;
  for (int mode : {1, 2}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    render_mode = mode;
    render_view();
    shown_bytes centre = shown(32, 32);
    EXPECT_LT(shown(12, 32)[0], centre[0]);  // left of the centre: further left in the picture
    EXPECT_GT(shown(52, 32)[0], centre[0]);
    EXPECT_LT(shown(32, 12)[1], centre[1]);  // above the centre: higher rows
    EXPECT_GT(shown(32, 52)[1], centre[1]);
  }
}

TEST_F(render_view_test, pitch_tilts_after_the_yaw_turn) {
  // Ry(yaw) * Rx(pitch): pitching 45 degrees down reads the row a quarter of the height below
  // the horizon whatever the yaw. Turning in the other order would leave the axis on the horizon
  // (row 32), the opposite sign would give row 16.
  make_picture(64, 64, [](int, int y) { return coded(0, y); });
  make_view(4, 4);
  render_mode = 2;
  yaw = 90.0f;
  pitch = 45.0f;
  render_view();
  EXPECT_EQ(shown(2, 2)[1], 48);
}

TEST_F(render_view_test, full_turns_give_the_same_view) {
  make_picture(64, 32, coded);
  make_view(32, 24);
  focal_length = 50.0f;
  struct turn {
    float yaw_degrees, pitch_degrees;
  };
  for (int mode : {1, 2}) {
    render_mode = mode;
    yaw = 0.0f;
    pitch = 0.0f;
    render_view();
    std::vector<std::uint32_t> straight = buffer;
    for (turn t : {turn{360.0f, 0.0f}, turn{0.0f, 360.0f}, turn{-360.0f, 720.0f}}) {
      SCOPED_TRACE("mode " + std::to_string(mode) + " yaw " + std::to_string(t.yaw_degrees) +
                   " pitch " + std::to_string(t.pitch_degrees));
      yaw = t.yaw_degrees;
      pitch = t.pitch_degrees;
      render_view();
      // 360 degrees in single precision is not exactly one turn (its sine is about 1.7e-7), so
      // samples move by a tiny fraction of a pixel and a truncated byte may drop by one.
      int worst = 0;
      for (std::size_t i = 0; i < buffer.size(); ++i) {
        for (int b = 0; b < 4; ++b) {
          int now = (buffer[i] >> (8 * b)) & 0xFF, before = (straight[i] >> (8 * b)) & 0xFF;
          worst = std::max(worst, std::abs(now - before));
        }
      }
      EXPECT_LE(worst, 1);
    }
  }
}

struct stretch_case {
  const char* name;
  int picture_width, picture_height;
  int view_width, view_height;
  std::vector<int> columns;  // source column of each view column
  std::vector<int> rows;     // source row of each view row
};

void PrintTo(const stretch_case& c, std::ostream* os) {
  *os << c.name;
}

class whole_picture_test : public render_view_test,
                           public ::testing::WithParamInterface<stretch_case> {};

TEST_P(whole_picture_test, shows_the_truncated_source_pixels) {
  const stretch_case& c = GetParam();
  make_picture(c.picture_width, c.picture_height, coded);
  make_view(c.view_width, c.view_height);
  render_mode = 0;
  render_view();
  for (int y = 0; y < c.view_height; ++y) {
    for (int x = 0; x < c.view_width; ++x) {
      ASSERT_EQ(shown(x, y), coded_bytes(c.columns[x], c.rows[y])) << "at " << x << ", " << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    render_view, whole_picture_test,
    ::testing::ValuesIn(std::vector<stretch_case>{
        {"twice_the_view_shows_even_pixels", 8, 6, 4, 3, {0, 2, 4, 6}, {0, 2, 4}},
        // Steps of 1/3 and 1/6 summed in single precision fall just short of 3 and 2: the tenth
        // column and the fourteenth row still show the lower pixel.
        {"smaller_than_the_view_repeats_in_blocks",
         4,
         3,
         12,
         18,
         {0, 0, 0, 1, 1, 1, 2, 2, 2, 2, 3, 3},
         {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2}},
        {"axes_scale_independently", 2, 6, 8, 3, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 2, 4}},
        {"same_size_is_one_to_one", 3, 2, 3, 2, {0, 1, 2}, {0, 1}},
    }),
    case_name<stretch_case>);

TEST_F(render_view_test, wide_and_tall_views_clamp_to_the_last_pixel) {
  // On a view 8194 wide the sum of 8193 steps of 2/8194 rounds up to exactly 2, one past the last
  // column; likewise for rows. Without the clamp the last column shows the next row's first pixel
  // and the last row reads past the picture.
  make_picture(2, 2, coded);
  render_mode = 0;

  make_view(8194, 1);
  render_view();
  EXPECT_EQ(shown(0, 0), coded_bytes(0, 0));
  EXPECT_EQ(shown(8193, 0), coded_bytes(1, 0));

  make_view(1, 8194);
  render_view();
  EXPECT_EQ(shown(0, 0), coded_bytes(0, 0));
  EXPECT_EQ(shown(0, 8193), coded_bytes(0, 1));
}

struct tone_case {
  const char* name;
  std::vector<int> requests;  // tone_request values set one after another before one render
  int mode;
  float factor;  // what every stored channel is multiplied by
};

void PrintTo(const tone_case& c, std::ostream* os) {
  *os << c.name;
}

class pending_tone_test : public render_view_test,
                          public ::testing::WithParamInterface<tone_case> {};

TEST_P(pending_tone_test, changes_the_stored_colours_once) {
  const tone_case& c = GetParam();
  const std::array<color, 4> original = {color{0.25f, 0.5f, 3.0f}, color{1e-3f, 0.0f, 7.5f},
                                         color{1.0f, 0.125f, 0.75f}, color{100.0f, 0.3f, 0.7f}};
  make_picture(2, 2, [&](int x, int y) { return original[y * 2 + x]; });
  make_view(2, 2);
  render_mode = c.mode;
  for (int request : c.requests) tone_request = request;

  // The second render has nothing pending and must not change the picture again.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE("pass " + std::to_string(pass));
    render_view();
    EXPECT_EQ(tone_request, 0);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(picture.pixels[i].red, original[i].red * c.factor);
      EXPECT_EQ(picture.pixels[i].green, original[i].green * c.factor);
      EXPECT_EQ(picture.pixels[i].blue, original[i].blue * c.factor);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(render_view, pending_tone_test,
                         ::testing::ValuesIn(std::vector<tone_case>{
                             {"brighter_doubles", {1}, 1, 2.0f},
                             {"three_brighter_requests_double_once", {1, 1, 1}, 1, 2.0f},
                             {"darker_halves", {2}, 2, 0.5f},
                             {"the_last_request_counts", {1, 2}, 0, 0.5f},
                             {"nothing_pending", {0}, 1, 1.0f},
                             {"unknown_request_does_nothing", {3}, 1, 1.0f},
                             {"applied_in_any_mode", {1}, 7, 2.0f},
                         }),
                         case_name<tone_case>);

TEST_F(render_view_test, brighter_step_shows_in_the_next_render) {
  make_picture(1, 1, [](int, int) { return color{0.25f, 0.5f, 0.0f}; });
  make_view(1, 1);
  render_mode = 0;
  render_view();
  EXPECT_EQ(shown(0, 0), (shown_bytes{63, 127, 0, 0}));
  tone_request = 1;
  render_view();
  EXPECT_EQ(shown(0, 0), (shown_bytes{127, 255, 0, 0}));
}

struct nothing_to_draw_case {
  const char* name;
  int picture_width, picture_height;
  bool picture_pixels;
  int view_width, view_height;
  bool view_buffer;
  int mode;
};

void PrintTo(const nothing_to_draw_case& c, std::ostream* os) {
  *os << c.name;
}

class nothing_to_draw_test : public render_view_test,
                             public ::testing::WithParamInterface<nothing_to_draw_case> {};

TEST_P(nothing_to_draw_test, leaves_the_buffer_alone) {
  const nothing_to_draw_case& c = GetParam();
  if (c.picture_pixels) {
    make_picture(4, 4, coded);
  }
  picture.width = c.picture_width;
  picture.height = c.picture_height;
  make_view(4, 4);
  display_width = c.view_width;
  display_height = c.view_height;
  if (!c.view_buffer) display_buffer = nullptr;
  render_mode = c.mode;

  render_view();
  for (std::uint32_t pixel : buffer) ASSERT_EQ(pixel, untouched);
  // Without a picture to sample the exported view stays black too.
  bool empty_picture = !c.picture_pixels || c.picture_width < 1 || c.picture_height < 1;
  if (empty_picture && (c.mode == 1 || c.mode == 2)) {
    color none = view_color(1, 1);
    EXPECT_EQ(color_to_bytes(none), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
  }
}

INSTANTIATE_TEST_SUITE_P(render_view, nothing_to_draw_test,
                         ::testing::ValuesIn(std::vector<nothing_to_draw_case>{
                             {"no_pixels_whole_picture", 0, 0, false, 4, 4, true, 0},
                             {"no_pixels_light_probe", 0, 0, false, 4, 4, true, 1},
                             {"no_pixels_panorama", 0, 0, false, 4, 4, true, 2},
                             {"sized_but_no_pixels", 4, 4, false, 4, 4, true, 0},
                             {"zero_width_picture", 0, 4, true, 4, 4, true, 1},
                             {"zero_height_picture", 4, 0, true, 4, 4, true, 0},
                             {"negative_height_picture", 4, -1, true, 4, 4, true, 2},
                             {"no_buffer_whole_picture", 4, 4, true, 4, 4, false, 0},
                             {"no_buffer_light_probe", 4, 4, true, 4, 4, false, 1},
                             {"unsettled_view_size", 4, 4, true, -1, -1, true, 1},
                             {"zero_view_width", 4, 4, true, 0, 4, true, 0},
                             {"unknown_mode", 4, 4, true, 4, 4, true, 3},
                             {"negative_mode", 4, 4, true, 4, 4, true, -1},
                         }),
                         case_name<nothing_to_draw_case>);

TEST_F(render_view_test, view_color_matches_the_rendered_pixels) {
  // The export of the view recomputes it pixel by pixel and must equal the screen.
  make_picture(64, 32, coded);
  make_view(9, 7);
  focal_length = 6.0f;
  yaw = 30.0f;
  pitch = -20.0f;
  for (int mode : {1, 2}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    render_mode = mode;
    render_view();
    for (int y = 0; y < display_height; ++y) {
      for (int x = 0; x < display_width; ++x) {
        std::array<std::uint8_t, 4> b = color_to_bytes(view_color(x, y));
        ASSERT_EQ(shown(x, y), (shown_bytes{b[0], b[1], b[2], b[3]})) << "at " << x << ", " << y;
      }
    }
  }
}

struct bytes_case {
  color in;
  std::array<int, 3> out;
};

void PrintTo(const bytes_case& c, std::ostream* os) {
  *os << "(" << c.in.red << ", " << c.in.green << ", " << c.in.blue << ")";
}

class color_to_bytes_test : public ::testing::TestWithParam<bytes_case> {};

TEST_P(color_to_bytes_test, converts_each_channel) {
  const bytes_case& c = GetParam();
  std::array<std::uint8_t, 4> b = color_to_bytes(c.in);
  EXPECT_EQ((std::array<int, 3>{b[0], b[1], b[2]}), c.out);
}

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(
    render_view, color_to_bytes_test,
    ::testing::ValuesIn(std::vector<bytes_case>{
        {{1.5f, 0.5f, 0.0f}, {255, 127, 0}},
        {{0.999f, 1.0f, 0.99999994f}, {254, 255, 254}},  // the last float below 1 truncates
        // Values a file may hold beyond the readers' usual range: NaN and negative ones are
        // black, +Inf and huge ones white.
        {{nan, inf, 1e30f}, {0, 255, 255}},
        {{-nan, 0.1f, -1e-45f}, {0, 25, 0}},
        {{1.0f / 255.0f, 0.0039f, 1e-45f}, {1, 0, 0}},
        {{-0.0f, 254.5f / 255.0f, 0.25f}, {0, 254, 63}},
        {{-0.5f, -1.0f, 0.0f}, {0, 0, 0}},
        {{-inf, -1e30f, 0.0f}, {0, 0, 0}},
    }));

}  // namespace

namespace {

// ---------------------------------------------------------------------------------------------
// A step told to stop: each thread asks before it begins a band of rows, so a yes leaves the
// bands not begun as they were, and the step reports that it was cut short.

std::atomic<int> bands_allowed{0};

bool stop_when_no_band_is_left() {
  return bands_allowed.fetch_sub(1) <= 0;
}

bool never_stop() {
  return false;
}

TEST_F(render_view_test, a_stop_leaves_the_bands_not_begun_untouched_and_says_so) {
  make_picture(64, 32, [](int x, int y) { return coded(x, y); });
  // 40 x 256 pixels: eight bands of 32 rows.
  constexpr int rows = 256;
  for (int mode : {0, 1, 2}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    render_mode = mode;
    const auto untouched_rows = [&] {
      int count = 0;
      for (int y = 0; y < rows; ++y) {
        const auto row = buffer.begin() + static_cast<std::ptrdiff_t>(y) * display_width;
        if (std::all_of(row, row + display_width, [](std::uint32_t p) { return p == untouched; }))
          ++count;
        else
          EXPECT_TRUE(std::none_of(row, row + display_width,
                                   [](std::uint32_t p) { return p == untouched; }))
              << "row " << y << " only partly drawn";
      }
      return count;
    };

    make_view(40, rows);
    bands_allowed = 0;
    EXPECT_FALSE(render_view(stop_when_no_band_is_left));
    EXPECT_EQ(untouched_rows(), rows);

    make_view(40, rows);
    bands_allowed = 3;
    EXPECT_FALSE(render_view(stop_when_no_band_is_left));
    EXPECT_EQ(untouched_rows(), rows - 3 * 32);

    make_view(40, rows);
    EXPECT_TRUE(render_view(never_stop));
    const std::vector<std::uint32_t> whole = buffer;
    make_view(40, rows);
    render_view();
    EXPECT_EQ(whole, buffer);
  }
}

}  // namespace
