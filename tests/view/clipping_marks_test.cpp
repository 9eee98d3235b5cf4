// The clipping markers' pass against a straight computation on a small view rendered by the real
// render step: the bytes of the display buffer for 255, and each pixel's sample, looked up again
// through the environments' own color_at (or the stretched picture pixel), for NaN and negative.
#include "view/clipping_marks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "image/zero_filled_store.h"
#include "math/vector3.h"
#include "view/camera.h"
#include "view/display_buffer.h"
#include "view/render_view.h"
#include "view/view_state.h"
#include "view/viewed_picture.h"

namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

class clipping_marks_test : public ::testing::Test {
 protected:
  std::vector<std::uint32_t> buffer;

  void SetUp() override {
    reset_view();
    lightmap.picture = &picture;
    spheremap.picture = &picture;
    // A 16 x 8 picture of dim values (not exact in binary) with bands that clip (red in columns
    // 2 to 4, blue in 5 and 6), hold a NaN (8 and 9, upper half) or a negative channel (12 and
    // 13, lower half), and one pixel that is both clipped in red and NaN in blue.
    picture.width = 16;
    picture.height = 8;
    picture.pixels = static_cast<color*>(allocate_pixel_store(16 * 8 * sizeof(color)));
    ASSERT_NE(picture.pixels, nullptr);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 16; ++x) {
        color c{0.3f, 0.1f * static_cast<float>(y + 1), 0.7f};
        if (x >= 2 && x <= 4) c.red = 1.5f;
        if (x >= 5 && x <= 6) c.blue = 1.25f;
        if ((x == 8 || x == 9) && y < 4) c.green = nan;
        if ((x == 12 || x == 13) && y >= 4) c.blue = -0.01f;
        picture.pixels[y * 16 + x] = c;
      }
    }
    picture.pixels[6 * 16 + 3] = {2.0f, 0.2f, nan};
    display_width = 12;
    display_height = 8;
    buffer.assign(12 * 8, 0);
    display_buffer = buffer.data();
    // Wide enough to see most of the picture.
    focal_length = 3.0f;
  }

  void TearDown() override {
    release_pixel_store(picture.pixels);
    picture.pixels = nullptr;
    picture.width = picture.height = 0;
    display_buffer = nullptr;
    display_width = display_height = -1;
  }

  // The sample the pixel shows, straight: the camera's ray through the pixel, looked up with
  // color_at, or the picture pixel at the truncated sums of the stretch.
  color straight_sample(int x, int y) {
    if (render_mode == 0) {
      const float sx = 16.0f / 12.0f, sy = 8.0f / 8.0f;
      float fx = 0.0f, fy = 0.0f;
      for (int i = 0; i < x; ++i) fx = fx + sx;
      for (int i = 0; i < y; ++i) fy = fy + sy;
      return picture.pixels[static_cast<int>(fy) * 16 + static_cast<int>(fx)];
    }
    ray r;
    r.direction = {static_cast<float>(x - 12 * 0.5), static_cast<float>(y - 8 * 0.5), focal_length};
    normalize(r.direction);
    return render_mode == 1 ? lightmap.color_at(r) : spheremap.color_at(r);
  }

  std::vector<clip_mark> straight_marks(bool look_at_samples) {
    std::vector<clip_mark> marks;
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 12; ++x) {
        unsigned char bytes[4];
        std::memcpy(bytes, &buffer[static_cast<std::size_t>(y) * 12 + x], 4);
        const color c = straight_sample(x, y);
        const bool bad = std::isnan(c.red) || std::isnan(c.green) || std::isnan(c.blue) ||
                         c.red < 0 || c.green < 0 || c.blue < 0;
        if (look_at_samples && bad)
          marks.push_back(clip_mark::broken);
        else if (bytes[0] == 255 || bytes[1] == 255 || bytes[2] == 255)
          marks.push_back(clip_mark::clipped);
        else
          marks.push_back(clip_mark::none);
      }
    }
    return marks;
  }

  std::vector<clip_mark> marks(bool look_at_samples) {
    return find_clipping_marks({display_buffer, display_width, display_height, render_mode,
                                picture.pixels, picture.width, picture.height, camera_matrix,
                                focal_length, look_at_samples});
  }
};

std::string drawn(const std::vector<clip_mark>& marks) {
  std::string text;
  for (std::size_t i = 0; i < marks.size(); ++i) {
    text += ".cb"[static_cast<int>(marks[i])];
    if (i % 12 == 11) text += '\n';
  }
  return text;
}

TEST_F(clipping_marks_test, match_the_straight_marks_in_every_mode_and_turn) {
  struct turn {
    int mode;
    float yaw, pitch;
  };
  for (const turn t :
       {turn{0, 0, 0}, turn{1, 0, 0}, turn{2, 0, 0}, turn{1, 65, -20}, turn{2, -40, 35}}) {
    SCOPED_TRACE("mode " + std::to_string(t.mode) + ", yaw " + std::to_string(t.yaw));
    render_mode = t.mode;
    yaw = t.yaw;
    pitch = t.pitch;
    render_view();
    const std::vector<clip_mark> expected = straight_marks(true);
    // The case shows each kind of mark, or it would not show the fault.
    const std::string picture_of_marks = drawn(expected);
    EXPECT_NE(picture_of_marks.find('b'), std::string::npos) << picture_of_marks;
    EXPECT_NE(picture_of_marks.find('c'), std::string::npos) << picture_of_marks;
    EXPECT_EQ(drawn(marks(true)), picture_of_marks);
    // Without the samples only the clipped channels are marked.
    EXPECT_EQ(drawn(marks(false)), drawn(straight_marks(false)));
  }
}

}  // namespace
