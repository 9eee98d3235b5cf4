// glowpeek-convert as a child process: each way a run ends (done, bad arguments, unreadable
// input, failed write, Ctrl-C) with its status and its line on standard error, and each output
// format of a uniform environment read back (libpng's own reader for PNG, the program's loader
// for the rest) with the values written.
#include <png.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "image/bmp_float.h"
#include "picture/picture_loader.h"
#include "tests/support/byte_file.h"
#include "tests/support/child_environment.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_folder.h"

namespace {

using namespace std::chrono_literals;

const char* const program = GLOWPEEK_CONVERT_BINARY;
const std::string usage_line =
    "usage: glowpeek-convert INPUT OUTPUT [--from probe|latlong] [--to latlong|probe|cube|view] "
    "[--size N] [--yaw DEG] [--pitch DEG] [--fov DEG] [--width N] [--height N] "
    "[--rotate YAW[,PITCH[,ROLL]]] [--filter box|bilinear] [--samples N] [--exposure EV] "
    "[--tone srgb|viewer] [--float]\n"
    "       glowpeek-convert --info INPUT [--from probe|latlong] [--json]\n";

struct run_result {
  int status;
  std::string error;
};

run_result run(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {"glowpeek-convert"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  child_process child(program, argv, child_environment(std::nullopt),
                      child_process::standard_output::inherited,
                      child_process::standard_error::captured);
  const int status = child.wait(120s);
  return {status, child.error_output()};
}

// A PFM file of width x height pixels of one colour.
void write_uniform_pfm(const std::string& name, int width, int height, float r, float g, float b) {
  std::string bytes = "PF\n" + std::to_string(width) + " " + std::to_string(height) + "\n-1.0\n";
  for (int i = 0; i < width * height; ++i) {
    for (const float v : {r, g, b}) {
      char raw[4];
      std::memcpy(raw, &v, 4);
      bytes.append(raw, 4);
    }
  }
  write_bytes(name, bytes);
}

struct argument_case {
  const char* name;
  std::vector<std::string> arguments;  // "IN" and "OUT" stand for the files
  std::string line;
};

void PrintTo(const argument_case& c, std::ostream* os) { *os << c.name; }

class convert_arguments : public ::testing::TestWithParam<argument_case> {};

// Status 1, the line that says what is wrong and the usage line; nothing is written.
TEST_P(convert_arguments, are_refused_with_the_usage_line) {
  const scratch_folder folder("glowpeek-convert");
  const std::string in = folder.file("in.pfm");
  write_uniform_pfm(in, 8, 8, 0.5f, 0.5f, 0.5f);
  std::vector<std::string> arguments;
  for (const std::string& a : GetParam().arguments)
    arguments.push_back(a == "IN" ? in : a == "OUT" ? folder.file("out.exr") : a);
  const run_result result = run(arguments);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.error, "glowpeek-convert: " + GetParam().line + "\n" + usage_line);
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"in.pfm"});
}

INSTANTIATE_TEST_SUITE_P(
    table, convert_arguments,
    ::testing::Values(
        argument_case{"nothing", {}, "an INPUT and an OUTPUT file are needed"},
        argument_case{"one_file", {"IN"}, "an INPUT and an OUTPUT file are needed"},
        argument_case{"three_files", {"IN", "OUT", "more"}, "more than two file names: more"},
        argument_case{"unknown_option", {"IN", "OUT", "--fast"}, "unknown option --fast"},
        argument_case{"missing_value", {"IN", "OUT", "--size"}, "--size needs a value"},
        argument_case{"size_not_a_number", {"IN", "OUT", "--size", "12x"},
                      "bad value for --size: 12x"},
        argument_case{"size_too_small", {"IN", "OUT", "--size", "1"}, "bad value for --size: 1"},
        argument_case{"four_angles", {"IN", "OUT", "--rotate", "1,2,3,4"},
                      "bad value for --rotate: 1,2,3,4"},
        argument_case{"angle_not_finite", {"IN", "OUT", "--rotate", "inf"},
                      "bad value for --rotate: inf"},
        argument_case{"unknown_layout", {"IN", "OUT", "--from", "cube"},
                      "bad value for --from: cube"},
        argument_case{"unknown_filter", {"IN", "OUT", "--filter", "lanczos"},
                      "bad value for --filter: lanczos"},
        argument_case{"samples_with_bilinear",
                      {"IN", "OUT", "--filter", "bilinear", "--samples", "3"},
                      "--samples is for the box filter, not --filter bilinear"},
        argument_case{"view_option_without_view", {"IN", "OUT", "--yaw", "10"},
                      "--yaw is for --to view"},
        argument_case{"size_with_view", {"IN", "OUT", "--to", "view", "--size", "64"},
                      "--size is not for --to view; it takes --width and --height"},
        argument_case{"fov_too_wide", {"IN", "OUT", "--to", "view", "--fov", "180"},
                      "bad value for --fov: 180"},
        argument_case{"view_is_no_input", {"IN", "OUT", "--from", "view"},
                      "bad value for --from: view"},
        argument_case{"face_pattern_without_cube", {"IN", "out_{face}.pfm"},
                      "{face} in the output's name is for --to cube"},
        argument_case{"unknown_extension", {"IN", "out.tif"},
                      "out.tif: the name ends in none of .hdr, .exr, .pfm, .png"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// A picture neither 2:1 nor square says nothing of its layout: status 1 with a line that says
// so; --from settles it.
TEST(convert_program, other_shapes_need_from) {
  const scratch_folder folder("glowpeek-convert");
  const std::string in = folder.file("wide.pfm");
  write_uniform_pfm(in, 12, 4, 0.5f, 0.5f, 0.5f);
  const std::string out = folder.file("out.pfm");
  const run_result refused = run({in, out});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.error, "glowpeek-convert: " + in +
                               ": a picture of 12 x 4 is neither 2:1 (lat-long) nor square "
                               "(probe); say which with --from latlong or --from probe\n" +
                               usage_line);
  const run_result done = run({in, out, "--from", "latlong", "--size", "16"});
  EXPECT_EQ(done.status, 0) << done.error;
  EXPECT_EQ(done.error, "");
}

// Status 2 with "FILE: reason", the reader's reason.
TEST(convert_program, unreadable_input_gives_the_readers_reason) {
  const scratch_folder folder("glowpeek-convert");
  const std::string missing = folder.file("missing.hdr");
  const run_result a = run({missing, folder.file("out.exr")});
  EXPECT_EQ(a.status, 2);
  EXPECT_EQ(a.error, missing + ": cannot be opened for reading\n");

  const std::string cut = folder.file("cut.pfm");
  write_bytes(cut, "PF\n4 4\n-1.0\n" + std::string(20, '\0'));
  const run_result b = run({cut, folder.file("out.exr")});
  EXPECT_EQ(b.status, 2);
  bmp_float picture;
  EXPECT_EQ(b.error, cut + ": " + read_reason_text(load_picture(picture, cut.c_str())) + "\n");
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"cut.pfm"});
}

// Status 3 with "FILE: reason"; an old file at a target that cannot be replaced stays.
TEST(convert_program, failed_write_gives_its_reason) {
  const scratch_folder folder("glowpeek-convert");
  const std::string in = folder.file("in.pfm");
  write_uniform_pfm(in, 8, 8, 0.5f, 0.5f, 0.5f);
  for (const char* extension : {".hdr", ".exr", ".pfm", ".png"}) {
    const std::string missing = folder.file(std::string("no/such/out") + extension);
    const run_result a = run({in, missing});
    EXPECT_EQ(a.status, 3) << extension;
    EXPECT_EQ(a.error, missing + ": No such file or directory\n");
    const std::string inner = folder.make_folder(std::string("folder") + extension);
    const run_result b = run({in, inner});
    EXPECT_EQ(b.status, 3) << extension;
    EXPECT_EQ(b.error, inner + ": Is a directory\n");
  }
  EXPECT_TRUE(folder.temporary_files().empty());
}

struct format_case {
  const char* name;
  std::vector<std::string> options;
  const char* extension;
  // The colour read back from every pixel of the uniform environment (0.1, 0.001, 1.0), within
  // a relative tolerance: the four bilinear weights sum to 1 only to within float rounding, and a
  // half keeps 11 bits of that.
  float red, green, blue;
  double tolerance;
};

void PrintTo(const format_case& c, std::ostream* os) { *os << c.name; }

class convert_formats : public ::testing::TestWithParam<format_case> {};

// A uniform probe to lat-long and back to a probe, in each format: the size the layout gives and
// the one colour everywhere. Radiance: where the blue comes back as 1.0, the exponent is 2^1 and
// 0.1 * 2^7 = 12.8 keeps 12 / 128; where the bilinear weights' float sum leaves it just below 1
// (0.99999994), the exponent is 2^0, the blue keeps 255 / 256 and the red 25.6 -> 25 / 256. The
// green, 0.001, keeps 0 either way.
TEST_P(convert_formats, read_back_with_the_values_written) {
  const scratch_folder folder("glowpeek-convert");
  const std::string in = folder.file("in.pfm");
  write_uniform_pfm(in, 16, 16, 0.1f, 0.001f, 1.0f);
  for (const bool to_latlong : {true, false}) {
    const std::string out = folder.file(std::string("out") + GetParam().extension);
    std::vector<std::string> arguments = {in, out, "--size", "24"};
    if (!to_latlong) arguments.insert(arguments.end(), {"--to", "probe"});
    arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());
    const run_result result = run(arguments);
    ASSERT_EQ(result.status, 0) << result.error;
    EXPECT_EQ(result.error, "");
    bmp_float picture;
    ASSERT_FALSE(load_picture(picture, out.c_str()).refused());
    EXPECT_EQ(picture.width, 24);
    EXPECT_EQ(picture.height, to_latlong ? 12 : 24);
    for (int i = 0; i < picture.width * picture.height; ++i) {
      const format_case& c = GetParam();
      if (c.extension == std::string(".hdr") && picture.pixels[i].blue != 1.0f) {
        ASSERT_EQ(picture.pixels[i].red, 25.0f / 256) << i;
        ASSERT_EQ(picture.pixels[i].green, 0.0f) << i;
        ASSERT_EQ(picture.pixels[i].blue, 255.0f / 256) << i;
        continue;
      }
      ASSERT_NEAR(picture.pixels[i].red, c.red, c.red * c.tolerance) << i;
      ASSERT_NEAR(picture.pixels[i].green, c.green, c.green * c.tolerance) << i;
      ASSERT_NEAR(picture.pixels[i].blue, c.blue, c.blue * c.tolerance) << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    table, convert_formats,
    ::testing::Values(format_case{"pfm", {}, ".pfm", 0.1f, 0.001f, 1.0f, 4e-7},
                      format_case{"pfm_bilinear", {"--filter", "bilinear"}, ".pfm", 0.1f, 0.001f,
                                  1.0f, 4e-7},
                      format_case{"rgbe", {}, ".hdr", 0.09375f, 0.0f, 1.0f, 0.0},
                      format_case{"exr_float", {"--float"}, ".exr", 0.1f, 0.001f, 1.0f, 4e-7},
                      format_case{"exr_half", {}, ".exr", 0.1f, 0.001f, 1.0f, 1.0 / 2048}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// PNG bytes through libpng's own reader: the sRGB curve after the exposure, or the viewer's tone
// ((c * 0.5) ^ (1 / 2.2), times 255, truncated). sRGB of 0.1: 1.055 * 0.1^(1/2.4) - 0.055 =
// 0.34919, 89.04 -> 89; 0.001 is on the straight part: 12.92 * 0.001 * 255 = 3.29 -> 3. The
// viewer's tone: 0.05^(1/2.2) = 0.2562 -> 65; 0.0005^(1/2.2) = 0.0314 -> 8; 0.5^(1/2.2) = 0.7297 ->
// 186.
TEST(convert_program, png_bytes_follow_the_tone) {
  const scratch_folder folder("glowpeek-convert");
  const std::string in = folder.file("in.pfm");
  const std::string out = folder.file("out.png");
  struct tone_case {
    float red, green, blue;
    std::vector<std::string> options;
    std::uint8_t bytes[3];
  };
  for (const tone_case& c : {tone_case{0.1f, 0.001f, 1.0f, {}, {89, 3, 255}},
                             tone_case{0.05f, 0.0005f, 0.5f, {"--exposure", "1"}, {89, 3, 255}},
                             tone_case{0.1f, 0.001f, 1.0f, {"--tone", "viewer"}, {65, 8, 186}}}) {
    write_uniform_pfm(in, 16, 16, c.red, c.green, c.blue);
    std::vector<std::string> arguments = {in, out, "--size", "8"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const run_result result = run(arguments);
    ASSERT_EQ(result.status, 0) << result.error;

    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_file(&image, out.c_str()), 0);
    EXPECT_EQ(image.width, 8u);
    EXPECT_EQ(image.height, 4u);
    EXPECT_EQ(image.format, static_cast<png_uint_32>(PNG_FORMAT_RGB));
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> bytes(PNG_IMAGE_SIZE(image));
    ASSERT_NE(png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr), 0);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
      ASSERT_EQ(bytes[i], c.bytes[0]) << i;
      ASSERT_EQ(bytes[i + 1], c.bytes[1]) << i;
      ASSERT_EQ(bytes[i + 2], c.bytes[2]) << i;
    }
  }
}

// A view of a lat-long map whose red is its column: at yaw 0 the view's centre looks a quarter
// of the width from the left (column 128 of 512), a horizontal field of 90 degrees puts the left
// edge 45 degrees (64 columns) further left, and yaw -45 turns the centre 64 columns right.
TEST(convert_program, view_follows_yaw_and_field_of_view) {
  const scratch_folder folder("glowpeek-convert");
  const std::string in = folder.file("ramp.pfm");
  std::string bytes = "PF\n512 256\n-1.0\n";
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 512; ++x) {
      for (const float v : {static_cast<float>(x), 0.5f, 0.5f}) {
        char raw[4];
        std::memcpy(raw, &v, 4);
        bytes.append(raw, 4);
      }
    }
  }
  write_bytes(in, bytes);
  const std::string out = folder.file("view.pfm");
  struct view_case {
    const char* yaw;
    float centre, left;
  };
  for (const view_case c : {view_case{"0", 128.0f, 64.0f}, view_case{"-45", 192.0f, 128.0f}}) {
    const run_result result = run({in, out, "--to", "view", "--width", "64", "--height", "32",
                                   "--fov", "90", "--yaw", c.yaw, "--filter", "bilinear"});
    ASSERT_EQ(result.status, 0) << result.error;
    bmp_float view;
    ASSERT_FALSE(load_picture(view, out.c_str()).refused());
    ASSERT_EQ(view.width, 64);
    ASSERT_EQ(view.height, 32);
    // The single-precision camera ray and arc tangent: within a few thousandths of a column.
    EXPECT_NEAR(view.pixels[16 * 64 + 32].red, c.centre, 0.01) << c.yaw;
    EXPECT_NEAR(view.pixels[16 * 64 + 0].red, c.left, 0.01) << c.yaw;
  }
}

// A lat-long map whose colour is 0.5 + 0.5 times its pixel's direction (x right, y down, z the
// viewer's front at the start), written from the layout's definition: column W/2 looks along +x,
// W/4 along +z, row y at pi (1 - y/H) from +y.
void write_direction_latlong(const std::string& name, int width) {
  const int height = width / 2;
  std::string bytes = "PF\n" + std::to_string(width) + " " + std::to_string(height) + "\n-1.0\n";
  for (int row = height - 1; row >= 0; --row) {  // PFM: bottom row first
    for (int x = 0; x < width; ++x) {
      const double pi = 3.14159265358979323846;
      const double longitude = pi - 2.0 * pi * x / width, polar = pi - pi * row / height;
      const double d[3] = {std::sin(polar) * std::cos(longitude), std::cos(polar),
                           std::sin(polar) * std::sin(longitude)};
      for (const double v : d) {
        const float f = static_cast<float>(0.5 + 0.5 * v);
        char raw[4];
        std::memcpy(raw, &f, 4);
        bytes.append(raw, 4);
      }
    }
  }
  write_bytes(name, bytes);
}

// The mean of the four pixels around the middle of the n x n face whose top-left pixel is at
// (left, top) of picture.
std::array<double, 3> face_middle(const bmp_float& picture, int left, int top, int n) {
  std::array<double, 3> mean{};
  for (int y = top + n / 2 - 1; y <= top + n / 2; ++y) {
    for (int x = left + n / 2 - 1; x <= left + n / 2; ++x) {
      const color& c = picture.pixels[static_cast<std::size_t>(y) * picture.width + x];
      mean[0] += c.red / 4.0;
      mean[1] += c.green / 4.0;
      mean[2] += c.blue / 4.0;
    }
  }
  return mean;
}

// The faces' axes: right (1, .5, .5), left (0, .5, .5), up (.5, 0, .5), down (.5, 1, .5), front
// (.5, .5, 1), back (.5, .5, 0), in the order px, nx, py, ny, pz, nz; and their cells of the
// cross, column and row.
struct face_axis {
  const char* name;
  double colour[3];
  int column, row;
};
const face_axis face_axes[6] = {{"px", {1.0, 0.5, 0.5}, 2, 1}, {"nx", {0.0, 0.5, 0.5}, 0, 1},
                                {"py", {0.5, 0.0, 0.5}, 1, 0}, {"ny", {0.5, 1.0, 0.5}, 1, 2},
                                {"pz", {0.5, 0.5, 1.0}, 1, 1}, {"nz", {0.5, 0.5, 0.0}, 3, 1}};

// The middle of each face looks along its axis (the four middle pixels of a face of 8 lie 7
// degrees off it, about 0.004 from the axis's colour); the cross's six other cells are black.
TEST(convert_program, cube_as_a_cross_and_as_six_files) {
  const scratch_folder folder("glowpeek-convert");
  const std::string in = folder.file("in.pfm");
  write_direction_latlong(in, 64);
  const std::string cross = folder.file("cross.pfm");
  // The default face keeps the input's detail: a quarter of its width.
  const run_result a = run({in, cross, "--to", "cube"});
  ASSERT_EQ(a.status, 0) << a.error;
  bmp_float picture;
  ASSERT_FALSE(load_picture(picture, cross.c_str()).refused());
  ASSERT_EQ(picture.width, 64);
  ASSERT_EQ(picture.height, 48);
  bool used[3][4] = {};
  for (const face_axis& f : face_axes) {
    used[f.row][f.column] = true;
    const std::array<double, 3> middle = face_middle(picture, 16 * f.column, 16 * f.row, 16);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(middle[c], f.colour[c], 0.01) << f.name << c;
  }
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 4; ++column) {
      if (used[row][column]) continue;
      for (int y = 16 * row; y < 16 * row + 16; ++y) {
        for (int x = 16 * column; x < 16 * column + 16; ++x) {
          const color& c = picture.pixels[y * 64 + x];
          ASSERT_TRUE(c.red == 0.0f && c.green == 0.0f && c.blue == 0.0f) << x << ", " << y;
        }
      }
    }
  }

  // Six files of 8 x 8 through the name pattern, in two formats.
  for (const char* extension : {".pfm", ".hdr"}) {
    const run_result b = run(
        {in, folder.file(std::string("face_{face}") + extension), "--to", "cube", "--size", "8"});
    ASSERT_EQ(b.status, 0) << b.error;
    for (const face_axis& f : face_axes) {
      const std::string name = folder.file(std::string("face_") + f.name + extension);
      bmp_float face;
      ASSERT_FALSE(load_picture(face, name.c_str()).refused()) << name;
      ASSERT_EQ(face.width, 8);
      ASSERT_EQ(face.height, 8);
      const std::array<double, 3> middle = face_middle(face, 0, 0, 8);
      // Radiance keeps 8 bits of the largest channel.
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(middle[c], f.colour[c], 0.02) << name << c;
    }
  }
  EXPECT_TRUE(folder.temporary_files().empty());
}

// Six targets replace their files together: one that cannot be written (a folder of that name)
// fails the run with its reason before any is touched, the others' old files stay and no
// temporary file is left; a Ctrl-C during the job leaves them the same way.
TEST(convert_program, six_files_replace_all_or_none) {
  const scratch_folder folder("glowpeek-convert");
  const std::string in = folder.file("in.pfm");
  write_direction_latlong(in, 64);
  write_bytes(folder.file("face_px.exr"), "the old px");
  const std::string blocked = folder.make_folder("face_nz.exr");
  const run_result a = run({in, folder.file("face_{face}.exr"), "--to", "cube", "--size", "8"});
  EXPECT_EQ(a.status, 3);
  EXPECT_EQ(a.error, blocked + ": Is a directory\n");
  EXPECT_EQ(read_bytes(folder.file("face_px.exr")), "the old px");
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{"face_nz.exr", "face_px.exr", "in.pfm"}));

  child_process child(program,
                      {"glowpeek-convert", in, folder.file("out_{face}.exr"), "--to", "cube",
                       "--size", "1024", "--samples", "64"},
                      child_environment(std::nullopt), child_process::standard_output::inherited,
                      child_process::standard_error::captured);
  std::this_thread::sleep_for(500ms);
  child.signal(SIGINT);
  EXPECT_EQ(child.wait(5s), 130);
  EXPECT_EQ(child.error_output(), "glowpeek-convert: interrupted; nothing was written\n");
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{"face_nz.exr", "face_px.exr", "in.pfm"}));
}

// Ctrl-C in the middle of a long job: the program ends within half a second (a generous second
// here, for a loaded machine and the sanitizers) with its line and status 130, and the old file
// at the target is as it was, with no temporary file beside it.
TEST(convert_program, ctrl_c_stops_at_once_and_leaves_the_old_file) {
  const scratch_folder folder("glowpeek-convert");
  const std::string in = folder.file("in.pfm");
  write_uniform_pfm(in, 64, 64, 0.5f, 0.5f, 0.5f);
  const std::string out = folder.file("out.exr");
  write_bytes(out, "the old file");
  child_process child(program,
                      {"glowpeek-convert", in, out, "--size", "2048", "--samples", "64"},
                      child_environment(std::nullopt), child_process::standard_output::inherited,
                      child_process::standard_error::captured);
  std::this_thread::sleep_for(500ms);
  const auto sent = std::chrono::steady_clock::now();
  child.signal(SIGINT);
  const int status = child.wait(5s);
  const auto took = std::chrono::steady_clock::now() - sent;
  EXPECT_EQ(status, 130);
  EXPECT_LT(took, 1s);
  EXPECT_EQ(child.error_output(), "glowpeek-convert: interrupted; nothing was written\n");
  EXPECT_EQ(read_bytes(out), "the old file");
  EXPECT_TRUE(folder.temporary_files().empty());
}

}  // namespace
