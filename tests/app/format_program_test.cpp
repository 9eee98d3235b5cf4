// The picture formats through the whole program under a private Xvfb: a small file of each,
// turned to the whole-picture mode with Space and saved with S at its own size, so that the
// saved PNG holds every pixel as the screen shows it; and the mode each kind of picture opens
// in. The expected bytes come from the values the test wrote (for JPEG, from libjpeg's own
// decoding of the file), decoded and toned here in the formulas' own steps.
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/app/picture_files.h"
#include "tests/picture/encoded_pictures.h"
#include "tests/picture/srgb_model.h"
#include "tests/support/byte_file.h"
#include "tests/support/child_environment.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/program_title.h"
#include "tests/support/saved_view.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/straight_view.h"
#include "tests/support/view_pixels.h"
#include "tests/support/x_connection.h"
#include "tests/support/xvfb.h"

namespace {

using namespace std::chrono_literals;

const char* const program = GLOWPEEK_BINARY;

// 1/2.2 rounded once from double, as the display tone has it.
constexpr float display_gamma = static_cast<float>(1.0 / 2.2);
// The start exposures: linear formats one stop down, display-encoded ones as they are.
constexpr float linear_exposure = 0.5f;
constexpr float encoded_exposure = 1.0f;

// A file to open, and the linear values that it should be read as.
struct built_picture {
  std::string file;
  straight_picture linear;
  float exposure = linear_exposure;
};

// The picture as the screen shows it after the start tone, as 0xRRGGBB values.
std::vector<std::uint32_t> displayed_bytes(straight_picture p, float exposure) {
  apply_straight_tone(p, display_gamma, exposure);
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i + 2 < p.rgb.size(); i += 3)
    out.push_back(display_byte(p.rgb[i]) << 16 | display_byte(p.rgb[i + 1]) << 8 |
                  display_byte(p.rgb[i + 2]));
  return out;
}

// ---------------------------------------------------------------------------------------------
// One file of each format in the whole-picture mode.

constexpr int small_width = 7;
constexpr int small_height = 5;
constexpr std::size_t small_channels = 3 * small_width * small_height;

// Steps of 0.0137 (none exact in binary) up to about 1.4, with the values a file may hold that
// the screen has to give a byte of its own: a negative one, -0, NaN, +Inf, one that the tone
// takes past 1, 2 (exactly 1 after the exposure) and a denormal.
straight_picture float_values() {
  straight_picture p{small_width, small_height, {}};
  for (std::size_t i = 0; i < small_channels; ++i) p.rgb.push_back(0.0137f * static_cast<float>(i));
  p.rgb[4] = -0.75f;
  p.rgb[9] = -0.0f;
  p.rgb[10] = std::numeric_limits<float>::quiet_NaN();
  p.rgb[17] = std::numeric_limits<float>::infinity();
  p.rgb[23] = 3.5f;
  p.rgb[38] = 2.0f;
  p.rgb[52] = 1.0e-40f;
  return p;
}

built_picture exr_picture() {
  const straight_picture p = float_values();
  return {exr_file(p), p, linear_exposure};
}

built_picture pfm_picture() {
  const straight_picture p = float_values();
  return {pfm_file(p), p, linear_exposure};
}

// 16-bit RGB samples spread over the whole range, both ends included.
built_picture png_picture() {
  encoded::png_picture png;
  png.width = small_width;
  png.height = small_height;
  png.bit_depth = 16;
  for (std::size_t i = 0; i < small_channels; ++i)
    png.samples.push_back(static_cast<std::uint16_t>((i * 4099 + 17) % 65536));
  png.samples[3] = 0;
  png.samples[7] = 65535;
  straight_picture linear{small_width, small_height, {}};
  for (const std::uint16_t s : png.samples) linear.rgb.push_back(srgb_model(s / 65535.0));
  const encoded::bytes file = encoded::write_png(png);
  return {std::string(file.begin(), file.end()), linear, encoded_exposure};
}

// What libjpeg itself decodes the file to, through sRGB's formula.
built_picture jpeg_picture() {
  encoded::jpeg_picture jpeg;
  jpeg.width = small_width;
  jpeg.height = small_height;
  for (std::size_t i = 0; i < small_channels; ++i)
    jpeg.samples.push_back(static_cast<std::uint8_t>((i * 37 + i * i) % 256));
  const encoded::bytes file = encoded::write_jpeg(jpeg);
  const encoded::jpeg_samples decoded = encoded::decode_jpeg(file);
  straight_picture linear{static_cast<int>(decoded.width), static_cast<int>(decoded.height), {}};
  for (const std::uint8_t s : decoded.samples) linear.rgb.push_back(srgb_model(s / 255.0));
  return {std::string(file.begin(), file.end()), linear, encoded_exposure};
}

struct format_case {
  const char* name;
  const char* file_name;
  std::function<built_picture()> make;
};

void PrintTo(const format_case& c, std::ostream* out) {
  *out << c.name;
}

// A running glowpeek on its own Xvfb, and a client connection to that server.
struct program_on_screen {
  xvfb server;
  std::vector<std::string> environment;
  std::optional<child_process> viewer;
  std::optional<x_connection> x;
  xcb_window_t window = 0;
  std::string title;

  void start(const std::string& picture, int view_width, int view_height) {
    title = program_title(picture);
    environment = child_environment(server.display());
    viewer.emplace(program,
                   std::vector<std::string>{program, picture, "width", std::to_string(view_width),
                                            "height", std::to_string(view_height)},
                   environment);
    x.emplace(server.display());
  }

  bool window_found() {
    return eventually([&] {
      window = x->find_window(title.c_str());
      return window != 0;
    });
  }

  bool key(const std::string& name) {
    return child_process("xdotool", {"xdotool", "key", name}, environment).wait(10s) == 0;
  }

  // The view shown pixel for pixel somewhere in the window, before the limit.
  bool shows(const std::vector<std::uint32_t>& view, int width, int height,
             std::chrono::milliseconds limit = 20s) {
    return eventually(
        [&] {
          int shot_width = 0, shot_height = 0;
          const std::vector<std::uint32_t> shot = x->screenshot(window, &shot_width, &shot_height);
          return find_view(shot, shot_width, shot_height, view, width, height).has_value();
        },
        limit, 50ms);
  }

  int close() {
    x->send_delete_window(window);
    return viewer->wait(20s);
  }
};

class format_program : public ::testing::TestWithParam<format_case> {};

TEST_P(format_program, saves_the_whole_picture_in_the_bytes_of_its_start_tone) {
  const built_picture built = GetParam().make();
  ASSERT_FALSE(built.file.empty()) << "the writer gave no file";
  ASSERT_EQ(built.linear.width, small_width);
  ASSERT_EQ(built.linear.height, small_height);
  const std::vector<std::uint32_t> expected = displayed_bytes(built.linear, built.exposure);

  const scratch_folder folder("glowpeek_format_program");
  const std::string picture = folder.file(GetParam().file_name);
  write_bytes(picture, built.file);
  const std::string target = folder.file("whole.png");

  program_on_screen run;
  ASSERT_FALSE(run.server.display().empty()) << "Xvfb did not start";
  // The view at the picture's own size: the whole-picture mode is then a copy, pixel for pixel.
  run.start(picture, small_width, small_height);
  ASSERT_TRUE(run.x->ok());
  ASSERT_TRUE(run.window_found()) << "no window titled " << run.title;
  // Keys typed before the window has the focus would go nowhere.
  ASSERT_TRUE(eventually([&] { return run.x->has_focus(run.window); }))
      << "the window never got the keys";
  // A 7 x 5 picture opens in the light-probe mode: Space twice is the whole picture.
  ASSERT_TRUE(run.key("space"));
  ASSERT_TRUE(run.key("space"));
  ASSERT_TRUE(save_through_requester(*run.x, run.environment, target))
      << "nothing saved as " << target;

  int width = 0, height = 0;
  std::vector<std::uint32_t> saved;
  ASSERT_TRUE(read_rgb_png(target, &width, &height, &saved));
  ASSERT_EQ(width, small_width);
  ASSERT_EQ(height, small_height);
  ASSERT_EQ(saved.size(), expected.size());
  int wrong = 0;
  for (std::size_t i = 0; i < saved.size() && wrong < 5; ++i) {
    if (saved[i] == expected[i]) continue;
    ++wrong;
    ADD_FAILURE() << "pixel " << i << ": " << std::hex << saved[i] << ", wanted " << expected[i];
  }
  EXPECT_EQ(run.close(), 0);
}

INSTANTIATE_TEST_SUITE_P(formats, format_program,
                         ::testing::Values(format_case{"openexr", "small.exr", exr_picture},
                                           format_case{"pfm", "small.pfm", pfm_picture},
                                           format_case{"png_16_bit", "small.png", png_picture},
                                           format_case{"jpeg", "small.jpg", jpeg_picture}),
                         [](const ::testing::TestParamInfo<format_case>& row) {
                           return std::string(row.param.name);
                         });

// ---------------------------------------------------------------------------------------------
// The start mode.

// Wide enough for the window's text line, so that the view is not stretched to fit.
constexpr int view_width = 150;
constexpr int view_height = 90;

// A pattern of eleven levels that changes from pixel to pixel and channel to channel, so that
// the two modes show it differently.
double level(int x, int y, int c) {
  return 0.05 + 0.09 * ((x * 7 + y * 3 + c * 5) % 11);
}

straight_picture pattern(int width, int height) {
  straight_picture p{width, height, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) p.rgb.push_back(static_cast<float>(2.0 * level(x, y, c)));
  return p;
}

std::vector<std::uint8_t> pattern_bytes(int width, int height) {
  std::vector<std::uint8_t> samples;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c)
        samples.push_back(static_cast<std::uint8_t>(255.0 * level(x, y, c)));
  return samples;
}

std::string jpeg_file(int width, int height, const std::vector<std::string>& app1) {
  encoded::jpeg_picture jpeg;
  jpeg.width = static_cast<std::uint32_t>(width);
  jpeg.height = static_cast<std::uint32_t>(height);
  jpeg.samples = pattern_bytes(width, height);
  jpeg.app1 = app1;
  const encoded::bytes file = encoded::write_jpeg(jpeg);
  return std::string(file.begin(), file.end());
}

std::string png_file(int width, int height) {
  encoded::png_picture png;
  png.width = static_cast<std::uint32_t>(width);
  png.height = static_cast<std::uint32_t>(height);
  const std::vector<std::uint8_t> samples = pattern_bytes(width, height);
  png.samples.assign(samples.begin(), samples.end());
  const encoded::bytes file = encoded::write_png(png);
  return std::string(file.begin(), file.end());
}

// An XMP packet as photo-sphere cameras write it, in its APP1 marker's payload.
const std::string photo_sphere_xmp =
    std::string("http://ns.adobe.com/xap/1.0/", 29) +
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
    "xmlns:GPano=\"http://ns.google.com/photos/1.0/panorama/\" GPano:UsePanoramaViewer=\"True\" "
    "GPano:ProjectionType=\"equirectangular\"/></rdf:RDF></x:xmpmeta>";

struct start_mode_case {
  const char* name;
  const char* file_name;
  std::function<std::string()> make;
  int mode;
};

void PrintTo(const start_mode_case& c, std::ostream* out) {
  *out << c.name;
}

class program_start_mode : public ::testing::TestWithParam<start_mode_case> {};

TEST_P(program_start_mode, opens_in_the_mode_that_the_picture_calls_for) {
  const start_mode_case& c = GetParam();
  const std::string contents = c.make();
  ASSERT_FALSE(contents.empty()) << "the writer gave no file";
  const scratch_folder folder("glowpeek_start_mode");
  const std::string picture = folder.file(c.file_name);
  write_bytes(picture, contents);

  const straight_picture shown = displayed_picture(picture.c_str());
  ASSERT_GT(shown.width, 0) << "the loader gave no picture";
  straight_camera camera;
  camera.mode = c.mode;
  const std::vector<std::uint32_t> expected = straight_view(shown, camera, view_width, view_height);
  camera.mode = 3 - c.mode;
  const std::vector<std::uint32_t> other = straight_view(shown, camera, view_width, view_height);
  // Otherwise the case could not tell the modes apart.
  ASSERT_NE(expected, other);

  program_on_screen run;
  ASSERT_FALSE(run.server.display().empty()) << "Xvfb did not start";
  run.start(picture, view_width, view_height);
  ASSERT_TRUE(run.x->ok());
  ASSERT_TRUE(run.window_found()) << "no window titled " << run.title;
  EXPECT_TRUE(run.shows(expected, view_width, view_height))
      << "the view of mode " << c.mode << " never appeared; that of mode " << 3 - c.mode
      << (run.shows(other, view_width, view_height, 0ms) ? " is there" : " is not there either");
  EXPECT_EQ(run.close(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    pictures, program_start_mode,
    ::testing::Values(start_mode_case{"exr_tagged_latlong_12x10", "tagged.exr",
                                      [] { return exr_file(pattern(12, 10), true); }, 2},
                      start_mode_case{"exr_untagged_12x10", "untagged.exr",
                                      [] { return exr_file(pattern(12, 10)); }, 1},
                      start_mode_case{"jpeg_tagged_equirectangular_12x10", "tagged.jpg",
                                      [] { return jpeg_file(12, 10, {photo_sphere_xmp}); }, 2},
                      start_mode_case{"pfm_untagged_2_to_1", "wide.pfm",
                                      [] { return pfm_file(pattern(16, 8)); }, 2},
                      start_mode_case{"png_untagged_3_to_2", "three_by_two.png",
                                      [] { return png_file(12, 8); }, 1}),
    [](const ::testing::TestParamInfo<start_mode_case>& row) {
      return std::string(row.param.name);
    });

}  // namespace
