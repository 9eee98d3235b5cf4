// Reprojection against a smooth environment given in closed form: each layout's fixture is
// filled from the function at its pixels' directions (worked out here, apart from the code under
// test), and the outputs are held to the function at their own pixels' directions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "image/bmp_float.h"
#include "image/worker_pool.h"
#include "image/zero_filled_store.h"
#include "math/environment_turn.h"
#include "math/matrix3.h"
#include "view/camera.h"
#include "view/color_to_bytes.h"
#include "view/display_buffer.h"
#include "view/display_tone.h"
#include "view/export_image.h"
#include "view/reprojection.h"
#include "view/view_state.h"
#include "view/viewed_picture.h"

namespace {

constexpr double pi = 3.14159265358979323846;

struct dir {
  double x, y, z;
};

// The directions of the layouts, written out from their definitions: lat-long column W/2 looks
// along +x and W/4 along +z, row y at pi * (1 - y/H) from +y; the probe's centre along +x, the
// offset from it (right is -z, down is +y) of length angle / 2pi of the side.
dir latlong_at(double x, double y, double w, double h) {
  const double longitude = pi - 2.0 * pi * x / w;
  const double polar = pi - pi * y / h;
  return {std::sin(polar) * std::cos(longitude), std::cos(polar),
          std::sin(polar) * std::sin(longitude)};
}

dir probe_at(double x, double y, double n) {
  const double right = x / n - 0.5, down = y / n - 0.5;
  const double rho = std::sqrt(right * right + down * down);
  if (rho == 0.0) return {1.0, 0.0, 0.0};
  const double angle = 2.0 * pi * rho;
  return {std::cos(angle), std::sin(angle) * down / rho, -std::sin(angle) * right / rho};
}

// A smooth radiance with a different shape in each channel, about 0.2 to 1.
color radiance(const dir& d) {
  return {static_cast<float>(0.6 + 0.3 * d.x + 0.1 * d.y * d.z),
          static_cast<float>(0.5 + 0.25 * d.y + 0.2 * d.x * d.x),
          static_cast<float>(0.6 - 0.3 * d.z + 0.1 * d.x * d.y)};
}

class picture_fixture {
 public:
  bmp_float picture;
  picture_fixture(std::int32_t w, std::int32_t h) {
    picture.width = w;
    picture.height = h;
    picture.pixels =
        static_cast<color*>(allocate_pixel_store(sizeof(color) * static_cast<std::size_t>(w) * h));
  }
  color& at(std::int32_t x, std::int32_t y) { return picture.pixels[y * picture.width + x]; }
};

void fill_latlong(picture_fixture& f) {
  const std::int32_t w = f.picture.width;
  for (std::int32_t y = 0; y < w / 2; ++y)
    for (std::int32_t x = 0; x < w; ++x) f.at(x, y) = radiance(latlong_at(x, y, w, w / 2));
}

void fill_probe(picture_fixture& f) {
  const std::int32_t n = f.picture.width;
  for (std::int32_t y = 0; y < n; ++y)
    for (std::int32_t x = 0; x < n; ++x) f.at(x, y) = radiance(probe_at(x, y, n));
}

struct error_figures {
  double rms = 0.0, max = 0.0;
};

// Over every channel of the pixels that keep says to count.
template <typename expected_fn, typename keep_fn>
error_figures errors(const std::vector<color>& out, std::int32_t w, std::int32_t h,
                     expected_fn expected, keep_fn keep) {
  double sum = 0.0;
  std::size_t count = 0;
  error_figures e;
  for (std::int32_t y = 0; y < h; ++y) {
    for (std::int32_t x = 0; x < w; ++x) {
      if (!keep(x, y)) continue;
      const color want = expected(x, y);
      const color& got = out[static_cast<std::size_t>(y) * w + x];
      for (double diff : {got.red - want.red, got.green - want.green, got.blue - want.blue}) {
        sum += diff * diff;
        e.max = std::max(e.max, std::fabs(diff));
        ++count;
      }
    }
  }
  e.rms = std::sqrt(sum / count);
  return e;
}

bool inside_disc(std::int32_t x, std::int32_t y, double n, double limit) {
  return std::hypot(x / n - 0.5, y / n - 0.5) < limit;
}

// Probe to lat-long, with both filters: each output pixel holds the radiance of its own
// direction up to the interpolation of a smooth function (second order in the pixel size).
TEST(reprojection, probe_to_latlong_holds_the_closed_form) {
  picture_fixture probe(256, 256);
  fill_probe(probe);
  for (int samples : {0, 4}) {
    reprojection job;
    job.from = map_layout::probe;
    job.to = map_layout::latlong;
    job.samples = samples;
    std::vector<color> out(512 * 256);
    ASSERT_TRUE(reproject(probe.picture, job, out.data(), 512, 256));
    const error_figures e = errors(
        out, 512, 256, [](int x, int y) { return radiance(latlong_at(x, y, 512, 256)); },
        [](int, int) { return true; });
    // Bilinear interpolation of a function whose second derivatives are below 1 on a probe
    // of 256 (the back hemisphere squeezed into a ring, a few times coarser): measured 1.8e-5 RMS
    // and 6.2e-5 at most with either filter.
    EXPECT_LT(e.rms, 5e-5) << "samples " << samples;
    EXPECT_LT(e.max, 2e-4) << "samples " << samples;
  }
}

// Probe to lat-long and back: inside the disc (the last pixel before the rim blends with the
// ring past it) the probe comes back as it was, within what two resamplings of a smooth function
// lose.
TEST(reprojection, probe_round_trip_through_latlong_comes_back) {
  picture_fixture probe(256, 256);
  fill_probe(probe);
  reprojection there;
  there.from = map_layout::probe;
  there.to = map_layout::latlong;
  picture_fixture latlong(1024, 512);
  ASSERT_TRUE(reproject(probe.picture, there, latlong.picture.pixels, 1024, 512));
  reprojection back;
  back.from = map_layout::latlong;
  back.to = map_layout::probe;
  std::vector<color> out(256 * 256);
  ASSERT_TRUE(reproject(latlong.picture, back, out.data(), 256, 256));
  const error_figures e = errors(
      out, 256, 256, [&](int x, int y) { return probe.at(x, y); },
      [](int x, int y) { return inside_disc(x, y, 256, 0.49); });
  // Measured 2.4e-5 RMS and 6.6e-5 at most.
  EXPECT_LT(e.rms, 5e-5);
  EXPECT_LT(e.max, 2e-4);
}

// Columns of 0 and 1 one pixel wide, shrunk eight times: the box filter averages each output
// pixel's eight-column footprint to 0.5; a single bilinear sample lands on whole columns and
// reads 0 or 1.
TEST(reprojection, box_filter_averages_what_a_single_sample_aliases) {
  picture_fixture stripes(1024, 512);
  for (std::int32_t y = 0; y < 512; ++y)
    for (std::int32_t x = 0; x < 1024; ++x) stripes.at(x, y) = x % 2 == 0 ? color{} : color{1, 1, 1};
  reprojection job;
  std::vector<color> out(128 * 64);
  double worst = 0.0;
  // A fixed grid of 8 x 8, and the adaptive grid, which measures 8 columns across each pixel.
  for (const int samples : {8, adaptive_samples}) {
    job.samples = samples;
    ASSERT_TRUE(reproject(stripes.picture, job, out.data(), 128, 64));
    // Away from the poles, where a row's footprint narrows to a few columns of the sphere.
    worst = 0.0;
    for (std::int32_t y = 16; y < 48; ++y)
      for (std::int32_t x = 0; x < 128; ++x)
        worst = std::max(worst, std::fabs(out[y * 128 + x].red - 0.5));
    EXPECT_LT(worst, 0.02) << samples;
  }

  job.samples = 0;
  ASSERT_TRUE(reproject(stripes.picture, job, out.data(), 128, 64));
  worst = 0.0;
  for (std::int32_t x = 0; x < 128; ++x) worst = std::max(worst, std::fabs(out[32 * 128 + x].red - 0.5));
  EXPECT_GT(worst, 0.4);
}

// Where every output pixel is smaller than an input pixel (a lat-long map four times as wide,
// each pixel a quarter of an input pixel along both sides), the adaptive filter takes the single
// bilinear sample at each pixel's centre: the very floats of --filter bilinear. A map of the same
// width has footprints of one input pixel and is the single sample too.
TEST(reprojection, adaptive_filter_is_the_bilinear_sample_where_the_output_is_finer) {
  picture_fixture latlong(128, 64);
  fill_latlong(latlong);
  for (const std::int32_t w : {512, 128}) {
    reprojection job;
    std::vector<color> adaptive(static_cast<std::size_t>(w) * w / 2), bilinear(adaptive.size());
    ASSERT_TRUE(reproject(latlong.picture, job, adaptive.data(), w, w / 2));
    job.samples = 0;
    ASSERT_TRUE(reproject(latlong.picture, job, bilinear.data(), w, w / 2));
    for (std::size_t i = 0; i < adaptive.size(); ++i) {
      ASSERT_EQ(adaptive[i].red, bilinear[i].red) << w << ": " << i;
      ASSERT_EQ(adaptive[i].green, bilinear[i].green) << w << ": " << i;
      ASSERT_EQ(adaptive[i].blue, bilinear[i].blue) << w << ": " << i;
    }
  }
}

// A turned environment shows at its own yaw 0 and pitch 0 what the viewer shows of the original
// at the turn's yaw and pitch: the output pixel's direction d reads the radiance at
// camera_matrix * d, the matrix the render step builds (and then a roll about the line of sight).
TEST(reprojection, turn_matches_the_viewers_yaw_and_pitch) {
  picture_fixture latlong(512, 256);
  fill_latlong(latlong);
  struct angles {
    float yaw, pitch, roll;
  };
  for (const angles a : {angles{90.0f, 0.0f, 0.0f}, angles{-30.0f, 20.0f, 0.0f},
                         angles{200.0f, -45.0f, 15.0f}}) {
    yaw = a.yaw;
    pitch = a.pitch;
    update_orientation();
    matrix3 m = camera_matrix;
    matrix3 roll;
    rotation(roll, 0.0f, 0.0f, a.roll);
    multiply(m, roll);
    reprojection job;
    job.turn = environment_turn(a.yaw, a.pitch, a.roll);
    job.samples = 0;
    std::vector<color> out(512 * 256);
    ASSERT_TRUE(reproject(latlong.picture, job, out.data(), 512, 256));
    const error_figures e = errors(
        out, 512, 256,
        [&](int x, int y) {
          const dir d = latlong_at(x, y, 512, 256);
          const float(&r)[3][3] = m.m;
          return radiance({r[0][0] * d.x + r[0][1] * d.y + r[0][2] * d.z,
                           r[1][0] * d.x + r[1][1] * d.y + r[1][2] * d.z,
                           r[2][0] * d.x + r[2][1] * d.y + r[2][2] * d.z});
        },
        [](int, int) { return true; });
    // Directions within one row of straight down read the last row (measured 2.2e-3 at most
    // there, the radiance's change over pi / 256); elsewhere interpolation error only.
    EXPECT_LT(e.rms, 5e-5) << a.yaw << ", " << a.pitch << ", " << a.roll;
    EXPECT_LT(e.max, 4e-3) << a.yaw << ", " << a.pitch << ", " << a.roll;
  }
  yaw = 0.0f;
  pitch = 0.0f;
  update_orientation();
}

// The rows are shared among the threads; one thread and many give the same floats.
TEST(reprojection, result_does_not_depend_on_the_thread_count) {
  picture_fixture probe(128, 128);
  fill_probe(probe);
  reprojection job;
  job.from = map_layout::probe;
  job.turn = environment_turn(10.0f, 20.0f, 30.0f);
  std::vector<color> one(256 * 128), many(256 * 128);
  set_worker_count(1);
  ASSERT_TRUE(reproject(probe.picture, job, one.data(), 256, 128));
  set_worker_count(4);
  ASSERT_TRUE(reproject(probe.picture, job, many.data(), 256, 128));
  set_worker_count(0);
  for (std::size_t i = 0; i < one.size(); ++i) {
    ASSERT_EQ(one[i].red, many[i].red) << i;
    ASSERT_EQ(one[i].green, many[i].green) << i;
    ASSERT_EQ(one[i].blue, many[i].blue) << i;
  }
}

bool always_stop() { return true; }

TEST(reprojection, stop_request_ends_it_unfinished) {
  picture_fixture probe(16, 16);
  fill_probe(probe);
  reprojection job;
  job.from = map_layout::probe;
  std::vector<color> out(32 * 16, color{-1, -1, -1});
  EXPECT_FALSE(reproject(probe.picture, job, out.data(), 32, 16, always_stop));
  EXPECT_EQ(out[0].red, -1.0f);
}

}  // namespace

namespace {

// The view with the single bilinear lookup is the viewer's own: through the viewer's display
// tone and byte conversion, the bytes of the S key's export of the same view (both modes,
// several yaws, pitches and focal lengths, a view of odd width).
TEST(reprojection, view_gives_the_bytes_of_the_viewers_export) {
  struct view_case {
    std::int32_t mode;
    float yaw, pitch, focal;
    std::int32_t width, height;
  };
  for (const view_case c : {view_case{1, 0.0f, 0.0f, 400.0f, 64, 48},
                            view_case{2, 35.0f, -20.0f, 57.3f, 61, 40},
                            view_case{1, -170.0f, 80.0f, 20.0f, 33, 50},
                            view_case{2, 720.5f, 95.0f, 1000.0f, 64, 64}}) {
    SCOPED_TRACE(c.mode);
    // A picture of values that are not exact in binary, toned as the viewer tones it.
    picture.width = c.mode == 1 ? 96 : 128;
    picture.height = c.mode == 1 ? 96 : 64;
    const std::size_t count = static_cast<std::size_t>(picture.width) * picture.height;
    picture.pixels = static_cast<color*>(allocate_pixel_store(count * sizeof(color)));
    for (std::size_t i = 0; i < count; ++i) {
      picture.pixels[i] = {0.1f + 0.7f * std::sin(0.37f * i), 0.3f + 0.2f * std::cos(0.11f * i),
                           1.3f * (i % 7) / 7.0f};
    }
    picture.set_tone(initial_gamma, initial_exposure);
    lightmap.picture = &picture;
    spheremap.picture = &picture;
    render_mode = c.mode;
    yaw = c.yaw;
    pitch = c.pitch;
    focal_length = c.focal;
    update_orientation();
    display_width = c.width;
    display_height = c.height;
    std::vector<std::uint32_t> buffer(static_cast<std::size_t>(c.width) * c.height);
    display_buffer = buffer.data();
    argb_image exported{0, 0, nullptr};
    ASSERT_EQ(render_export_image_reference(exported), export_outcome::made);

    reprojection job;
    job.from = c.mode == 1 ? map_layout::probe : map_layout::latlong;
    job.to = map_layout::view;
    job.turn = environment_turn(c.yaw, c.pitch, 0.0f);
    job.focal_length = c.focal;
    job.samples = 0;
    std::vector<color> out(buffer.size());
    ASSERT_TRUE(reproject(picture, job, out.data(), c.width, c.height));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(exported.pixels);
    int differing = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
      const auto b = color_to_bytes(out[i]);
      if ((b[0] != bytes[4 * i + 1] || b[1] != bytes[4 * i + 2] || b[2] != bytes[4 * i + 3]) &&
          ++differing <= 3)
        ADD_FAILURE() << "pixel " << i % c.width << ", " << i / c.width;
    }
    EXPECT_EQ(differing, 0);

    release_export_image(exported);
    display_buffer = nullptr;
    display_width = display_height = -1;
    yaw = pitch = 0.0f;
    focal_length = 400.0f;
    update_orientation();
    release_pixel_store(picture.pixels);
    picture.pixels = nullptr;
    picture.width = picture.height = 0;
  }
}

}  // namespace

namespace {

// The lat-long output's tables of sines and cosines give the very floats of the straight path,
// for both inputs, a turn, the single sample and several grids; a probe output (no tables) too.
TEST(reprojection, fast_path_equals_the_straight_one) {
  picture_fixture probe(96, 96);
  fill_probe(probe);
  picture_fixture latlong(128, 64);
  fill_latlong(latlong);
  // Four workers, so that rows are shared out in ranges whose first rows start the adaptive
  // filter's held points afresh, on any machine.
  set_worker_count(4);
  for (const map_layout from : {map_layout::probe, map_layout::latlong}) {
    for (const map_layout to : {map_layout::latlong, map_layout::probe, map_layout::view}) {
      for (const int samples : {0, 1, 3, 4, adaptive_samples}) {
        reprojection job;
        job.from = from;
        job.to = to;
        job.samples = samples;
        job.turn = environment_turn(12.5f, -33.3f, 7.0f);
        const bmp_float& input = from == map_layout::probe ? probe.picture : latlong.picture;
        const std::int32_t w = 90, h = to == map_layout::latlong ? 45 : 90;
        std::vector<color> fast(static_cast<std::size_t>(w) * h), straight(fast.size());
        ASSERT_TRUE(reproject(input, job, fast.data(), w, h));
        ASSERT_TRUE(reproject_reference(input, job, straight.data(), w, h));
        int differing = 0;
        for (std::size_t i = 0; i < fast.size(); ++i) {
          if ((fast[i].red != straight[i].red || fast[i].green != straight[i].green ||
               fast[i].blue != straight[i].blue) &&
              ++differing <= 3)
            ADD_FAILURE() << "samples " << samples << ", pixel " << i;
        }
        EXPECT_EQ(differing, 0);
      }
    }
    // The cube: its six faces' rows shared out as one picture of 6n rows.
    for (const int samples : {3, adaptive_samples}) {
      reprojection job;
      job.from = from;
      job.to = map_layout::cube;
      job.samples = samples;
      job.turn = environment_turn(12.5f, -33.3f, 7.0f);
      const bmp_float& input = from == map_layout::probe ? probe.picture : latlong.picture;
      constexpr std::int32_t n = 20;
      std::vector<color> fast(6 * n * n), straight(fast.size());
      color *fast_faces[6], *straight_faces[6];
      for (std::size_t f = 0; f < 6; ++f) {
        fast_faces[f] = fast.data() + f * n * n;
        straight_faces[f] = straight.data() + f * n * n;
      }
      ASSERT_TRUE(reproject_cube(input, job, n, fast_faces, n));
      ASSERT_TRUE(reproject_cube_reference(input, job, n, straight_faces, n));
      for (std::size_t i = 0; i < fast.size(); ++i) {
        ASSERT_EQ(fast[i].red, straight[i].red) << "cube, samples " << samples << ", " << i;
        ASSERT_EQ(fast[i].green, straight[i].green) << "cube, samples " << samples << ", " << i;
        ASSERT_EQ(fast[i].blue, straight[i].blue) << "cube, samples " << samples << ", " << i;
      }
    }
  }
  set_worker_count(0);
}

}  // namespace

namespace {

// Each cube face is what the viewer shows of the same lat-long map when turned toward it with
// a square view of 90 degrees: front at the start, right (the right-arrow key lowers the yaw) at
// yaw -90, left at 90, back at 180, up (the up-arrow key lowers the pitch) at pitch -90, down at
// 90. The view's pixel (x, y) looks at the face's point (x, y) on the pixels' grid, half a pixel
// up and left of face pixel (x, y)'s centre, so it is held to the mean of the four face pixels
// around that point. A face mirrored, turned or swapped misses by a tenth or more.
TEST(reprojection, cube_faces_are_the_viewers_turned_views) {
  picture_fixture latlong(1024, 512);
  fill_latlong(latlong);
  constexpr std::int32_t n = 64;
  std::vector<color> faces(6 * n * n);
  color* face_rows[6];
  for (std::size_t f = 0; f < 6; ++f) face_rows[f] = faces.data() + f * n * n;
  reprojection job;
  job.to = map_layout::cube;
  job.samples = 0;
  ASSERT_TRUE(reproject_cube(latlong.picture, job, n, face_rows, n));

  struct face_angles {
    cube_face face;
    float yaw, pitch;
  };
  for (const face_angles a :
       {face_angles{cube_face::pz, 0.0f, 0.0f}, face_angles{cube_face::px, -90.0f, 0.0f},
        face_angles{cube_face::nx, 90.0f, 0.0f}, face_angles{cube_face::nz, 180.0f, 0.0f},
        face_angles{cube_face::py, 0.0f, -90.0f}, face_angles{cube_face::ny, 0.0f, 90.0f}}) {
    reprojection view;
    view.to = map_layout::view;
    view.samples = 0;
    view.focal_length = n / 2.0f;
    view.turn = environment_turn(a.yaw, a.pitch, 0.0f);
    std::vector<color> seen(n * n);
    ASSERT_TRUE(reproject(latlong.picture, view, seen.data(), n, n));
    const color* face = face_rows[static_cast<int>(a.face)];
    double worst = 0.0;
    for (std::int32_t y = 1; y < n; ++y) {
      for (std::int32_t x = 1; x < n; ++x) {
        const color& c = seen[y * n + x];
        const color* around[4] = {&face[(y - 1) * n + x - 1], &face[(y - 1) * n + x],
                                  &face[y * n + x - 1], &face[y * n + x]};
        double mean[3] = {0.0, 0.0, 0.0};
        for (const color* p : around) {
          mean[0] += p->red / 4.0;
          mean[1] += p->green / 4.0;
          mean[2] += p->blue / 4.0;
        }
        // Looking exactly straight down, the viewer's lat-long lookup reads row 0, straight up.
        if (a.face == cube_face::ny && x == n / 2 && y == n / 2) continue;
        worst = std::max({worst, std::fabs(c.red - mean[0]), std::fabs(c.green - mean[1]),
                          std::fabs(c.blue - mean[2])});
      }
    }
    // The four pixels' mean against the value at their middle point: the radiance's curvature
    // over a pixel of 1/32 of a radian, plus the viewer's single-precision lookups.
    EXPECT_LT(worst, 1e-3) << cube_face_name(a.face);
  }
}

// The faces against the closed form at each pixel's own direction, with the box filter; on one
// thread and on several the same floats.
TEST(reprojection, cube_from_latlong_holds_the_closed_form) {
  picture_fixture latlong(1024, 512);
  fill_latlong(latlong);
  constexpr std::int32_t n = 48;
  std::vector<color> one(6 * n * n), many(6 * n * n);
  reprojection job;
  job.to = map_layout::cube;
  for (std::vector<color>* out : {&one, &many}) {
    set_worker_count(out == &one ? 1 : 4);
    color* rows[6];
    for (std::size_t f = 0; f < 6; ++f) rows[f] = out->data() + f * n * n;
    ASSERT_TRUE(reproject_cube(latlong.picture, job, n, rows, n));
  }
  set_worker_count(0);
  for (std::size_t i = 0; i < one.size(); ++i) ASSERT_EQ(one[i].red, many[i].red) << i;
  // The face pixels' directions, written out here: the front face's pixel (x, y) looks along
  // (2 (x + 0.5) / n - 1, 2 (y + 0.5) / n - 1, 1) in the frame x right, y down, z front, and the
  // other faces are that turned by a quarter or half turn about the axes.
  for (std::size_t f = 0; f < 6; ++f) {
    double sum = 0.0, worst = 0.0;
    for (std::int32_t y = 0; y < n; ++y) {
      for (std::int32_t x = 0; x < n; ++x) {
        const double a = 2.0 * (x + 0.5) / n - 1.0, b = 2.0 * (y + 0.5) / n - 1.0;
        dir d{};
        switch (cube_faces[f]) {
          case cube_face::pz: d = {a, b, 1.0}; break;
          case cube_face::nz: d = {-a, b, -1.0}; break;
          case cube_face::px: d = {1.0, b, -a}; break;
          case cube_face::nx: d = {-1.0, b, a}; break;
          case cube_face::py: d = {a, -1.0, b}; break;
          case cube_face::ny: d = {a, 1.0, -b}; break;
        }
        const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        const color want = radiance({d.x / length, d.y / length, d.z / length});
        const color& got = one[f * n * n + y * n + x];
        for (double diff : {got.red - want.red, got.green - want.green, got.blue - want.blue}) {
          sum += diff * diff;
          worst = std::max(worst, std::fabs(diff));
        }
      }
    }
    // A pixel's mean over its square against the value at its centre: the curvature of a
    // function whose second derivatives are below 1, over a pixel of about 1/24 radian.
    EXPECT_LT(std::sqrt(sum / (3.0 * n * n)), 2e-4) << cube_face_name(cube_faces[f]);
    EXPECT_LT(worst, 5e-4) << cube_face_name(cube_faces[f]);
  }
}

}  // namespace
