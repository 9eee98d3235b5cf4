// The glowpeek program as a user runs it: its start-up messages and statuses, and its window
// under a real X server (a private Xvfb per test, so tests can run in parallel), read back
// through the X protocol and compared with the view worked out straight from the formulas.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/app/picture_files.h"
#include "tests/picture/encoded_pictures.h"
#include "tests/support/child_environment.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/program_title.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/straight_view.h"
#include "tests/support/view_pixels.h"
#include "tests/support/x_connection.h"
#include "tests/support/xvfb.h"

namespace {

using namespace std::chrono_literals;

const char* const program = GLOWPEEK_BINARY;
const char* const sample = GLOWPEEK_SAMPLE;

// A running glowpeek with its standard output and standard error on pipes. display: the DISPLAY to
// give, or none at all; overrides: further NAME=value entries.
child_process start_program(const std::vector<std::string>& arguments,
                            const std::optional<std::string>& display,
                            const std::vector<std::string>& overrides = {},
                            bool with_program_name = true) {
  std::vector<std::string> argv;
  if (with_program_name) argv.push_back(program);
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return child_process(program, argv, child_environment(display, overrides),
                       child_process::standard_output::captured,
                       child_process::standard_error::captured);
}

// ---------------------------------------------------------------------------------------------
// Start-up messages and statuses.

struct start_case {
  const char* name;
  std::vector<std::string> arguments;
  enum { no_display, unreachable_display, xvfb_display } display;
  std::string output;
  int status;
  bool with_program_name = true;
  // The one line on standard error that names the picture file (argument 1), without its
  // newline; empty when there is to be none.
  std::string error_line = "";
  // The line goes on with ": " and the message of the library that read the file.
  bool library_message_follows = false;
  // Without a picture: whether the usage line is on standard error.
  bool usage = false;
  // The program's standard output only begins with output.
  bool output_begins = false;
  // The child's current folder; empty for the test's own.
  std::string working_folder = "";
};

void PrintTo(const start_case& c, std::ostream* out) {
  *out << c.name;
}

// Every test process writes the same files at start while others may be reading them (ctest -j
// runs each test as a process of its own), so each is written aside and renamed into place.
std::string temporary_file(const std::string& name, const std::string& contents) {
  const std::string path = testing::TempDir() + "glowpeek_" + name;
  const std::string aside = path + "." + std::to_string(getpid());
  std::ofstream(aside, std::ios::binary) << contents;
  std::rename(aside.c_str(), path.c_str());
  return path;
}

const std::string usage_line = "usage: glowpeek PICTURE [width N] [height N]";

const std::string garbage_picture = temporary_file("garbage.hdr", "#?RADIANCE\nnot a picture\n");
const std::string missing_picture = "/nonexistent/glowpeek/probe.hdr";

// A folder, named like a picture.
std::string make_folder(const std::string& name) {
  const std::string path = testing::TempDir() + "glowpeek_" + name;
  mkdir(path.c_str(), 0755);
  return path;
}
const std::string picture_folder = make_folder("folder.hdr");

// A folder that holds files named like the two options, neither a readable picture. It is each
// test process's own: ctest runs the cases in processes of their own at once, and one that wrote
// the files again would empty them under another that was reading them.
const scratch_folder option_files("glowpeek_option_files");
std::string folder_with_option_files() {
  std::ofstream(option_files.file("--help"), std::ios::binary) << "";
  std::ofstream(option_files.file("--version"), std::ios::binary) << "P6\n2 2\n255\n";
  return option_files.path();
}
const std::string option_folder = folder_with_option_files();

const std::string version_line = std::string("glowpeek ") + GLOWPEEK_VERSION + "\n";

// Bytes given as numbers, NUL included.
std::string byte_string(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// A Radiance file of 2 rows of 10 pixels: its header, then data.
std::string radiance_10x2(const std::string& data) {
  return "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 10\n" + data;
}

// A run-length scanline 10 pixels wide, every plane one run of 10.
const std::string rle_scanline =
    byte_string({0x02, 0x02, 0x00, 0x0A, 0x8A, 1, 0x8A, 2, 0x8A, 3, 0x8A, 0x88});

// A BMP file with a 40-byte info header; the palette or pixels follow at 54.
std::string bmp_file(std::int32_t width, std::int32_t height, int bits, int compression,
                     const std::string& rest) {
  std::string file(54, '\0');
  auto put = [&](std::size_t offset, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) file[offset + i] = static_cast<char>(value >> (8 * i) & 0xFF);
  };
  file[0] = 'B';
  file[1] = 'M';
  put(2, static_cast<std::uint32_t>(54 + rest.size()), 4);
  put(10, bits == 8 ? 54 + 1024 : 54, 4);
  put(14, 40, 4);
  put(18, static_cast<std::uint32_t>(width), 4);
  put(22, static_cast<std::uint32_t>(height), 4);
  put(26, 1, 2);
  put(28, static_cast<std::uint32_t>(bits), 2);
  put(30, static_cast<std::uint32_t>(compression), 4);
  return file + rest;
}

// An 8-bit BMP of 2 x 1 pixels marked run-length compressed (RLE8), its two index bytes and
// filler read as they are.
const std::string rle_bmp_picture = temporary_file(
    "rle8.bmp", bmp_file(2, 1, 8, 1, std::string(1024, '\x20') + byte_string({1, 2, 0, 0})));

// A refused file and the start case that names it with its reason.
start_case refused(const char* name, const std::string& contents, const std::string& reason) {
  const std::string path = temporary_file(std::string("refused_") + name, contents);
  return start_case{.name = name,
                    .arguments = {path},
                    .display = start_case::xvfb_display,
                    .output = "Couldn't read " + path + "\n",
                    .status = 255,
                    .error_line = path + ": " + reason};
}

// The same, where the reason ends with the decoding library's own message.
start_case refused_with_library_message(const char* name, const std::string& contents,
                                        const std::string& reason) {
  start_case c = refused(name, contents, reason);
  c.library_message_follows = true;
  return c;
}

// An uncompressed OpenEXR file of 40 x 6 float RGB pixels cut inside the first row's chunk:
// after the header, 6 row offsets of 8 bytes, then per row its number, its size and 40 * 12
// bytes of pixels.
std::string exr_cut_in_its_first_row() {
  straight_picture p{40, 6, std::vector<float>(40 * 6 * 3, 0.25f)};
  const std::string whole = exr_file(p);
  const std::size_t chunk = 8 + 40 * 12;
  const std::size_t header = whole.size() - 6 * 8 - 6 * chunk;
  return whole.substr(0, header + 6 * 8 + chunk / 2);
}

// libpng's writing of 7 x 5 RGB bytes that change from pixel to pixel.
std::string small_png() {
  encoded::png_picture p;
  p.width = 7;
  p.height = 5;
  for (int i = 0; i < 7 * 5 * 3; ++i) p.samples.push_back(static_cast<std::uint16_t>(i * 53 % 256));
  const encoded::bytes file = encoded::write_png(p);
  return std::string(file.begin(), file.end());
}

// The small PNG cut half way into its one IDAT chunk's data. The chunk is far shorter than
// the 8192 bytes that libpng asks for at a time, so the end comes as it decodes the first row.
std::string png_cut_inside_its_pixel_chunk() {
  const std::string whole = small_png();
  const std::size_t type = whole.find("IDAT");
  if (type == std::string::npos || type < 4) return "";
  const std::size_t length = static_cast<std::uint8_t>(whole[type - 4]) << 24 |
                             static_cast<std::uint8_t>(whole[type - 3]) << 16 |
                             static_cast<std::uint8_t>(whole[type - 2]) << 8 |
                             static_cast<std::uint8_t>(whole[type - 1]);
  return whole.substr(0, type + 4 + length / 2);
}

// The small PNG with a header that claims width x height pixels, its checksum made to match.
std::string png_claiming(std::uint32_t width, std::uint32_t height) {
  std::string file = small_png();
  // The signature (8), IHDR's length and type (8), then its width and height.
  for (int k = 0; k < 4; ++k) {
    file[16 + k] = static_cast<char>(width >> (24 - 8 * k));
    file[20 + k] = static_cast<char>(height >> (24 - 8 * k));
  }
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(file.data() + 12), 4 + 13);
  for (int k = 0; k < 4; ++k) file[29 + k] = static_cast<char>(crc >> (24 - 8 * k));
  return file;
}

std::string cmyk_jpeg() {
  encoded::jpeg_picture p;
  p.width = 16;
  p.height = 8;
  p.components = 4;
  p.in_space = JCS_CMYK;
  for (int i = 0; i < 16 * 8 * 4; ++i) p.samples.push_back(static_cast<std::uint8_t>(i * 29));
  const encoded::bytes file = encoded::write_jpeg(p);
  return std::string(file.begin(), file.end());
}

// The lines of text that begin with prefix, without their newlines.
std::vector<std::string> lines_starting_with(const std::string& text, const std::string& prefix) {
  std::vector<std::string> found;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
    start = end + 1;
  }
  return found;
}

class program_start : public ::testing::TestWithParam<start_case> {};

TEST_P(program_start, prints_its_message_and_ends_with_its_status) {
  const start_case& c = GetParam();
  std::unique_ptr<xvfb> server;
  std::optional<std::string> display;
  if (c.display == start_case::unreachable_display) display = ":9999";
  if (c.display == start_case::xvfb_display) {
    server = std::make_unique<xvfb>();
    ASSERT_FALSE(server->display().empty()) << "Xvfb did not start";
    display = server->display();
  }
  // A failed allocation gives null under the address sanitizer too, as it does in a plain build.
  // Without a server Qt is still asked for X11, the one a desktop's session would give it.
  std::vector<std::string> overrides{"ASAN_OPTIONS=allocator_may_return_null=1"};
  if (c.display != start_case::xvfb_display) overrides.push_back("QT_QPA_PLATFORM=xcb");
  std::string own_folder;
  if (!c.working_folder.empty()) {
    own_folder = std::filesystem::current_path();
    std::filesystem::current_path(c.working_folder);
  }
  child_process run = start_program(c.arguments, display, overrides, c.with_program_name);
  if (!own_folder.empty()) std::filesystem::current_path(own_folder);
  EXPECT_EQ(run.wait(), c.status);
  if (c.output_begins) {
    EXPECT_EQ(run.output().substr(0, c.output.size()), c.output) << run.output();
  } else {
    EXPECT_EQ(run.output(), c.output);
  }
  const std::vector<std::string> usage_lines = lines_starting_with(run.error_output(), "usage:");
  const std::vector<std::string> expected_usage =
      c.usage ? std::vector<std::string>{usage_line} : std::vector<std::string>{};
  EXPECT_EQ(usage_lines, expected_usage) << run.error_output();
  // Of what the program itself writes on standard error, only the picture's one line.
  if (!c.arguments.empty()) {
    const std::vector<std::string> about_file =
        lines_starting_with(run.error_output(), c.arguments[0] + ": ");
    if (c.library_message_follows) {
      ASSERT_EQ(about_file.size(), 1u) << run.error_output();
      const std::string reason = c.error_line + ": ";
      EXPECT_EQ(about_file[0].substr(0, reason.size()), reason);
      EXPECT_GT(about_file[0].size(), reason.size()) << "no message of the library's";
      return;
    }
    std::vector<std::string> expected;
    if (!c.error_line.empty()) expected.push_back(c.error_line);
    EXPECT_EQ(about_file, expected) << run.error_output();
  }
}

INSTANTIATE_TEST_SUITE_P(
    messages, program_start,
    ::testing::Values(
        // Failures of the caller's and of the system's end with status 1.
        start_case{.name = "no_arguments",
                   .arguments = {},
                   .display = start_case::no_display,
                   .output = "You didn't select any picture\n",
                   .status = 1,
                   .usage = true},
        start_case{.name = "no_arguments_at_all_not_even_the_name",
                   .arguments = {},
                   .display = start_case::no_display,
                   .output = "You didn't select any picture\n",
                   .status = 1,
                   .with_program_name = false,
                   .usage = true},
        // A lone --help or --version answers without a display; with anything after it, or with
        // a file of its name in the current folder, it is a picture's name.
        start_case{.name = "help",
                   .arguments = {"--help"},
                   .display = start_case::no_display,
                   .output = usage_line + "\n",
                   .status = 0,
                   .output_begins = true},
        start_case{.name = "version",
                   .arguments = {"--version"},
                   .display = start_case::no_display,
                   .output = version_line,
                   .status = 0},
        start_case{.name = "help_with_more_arguments",
                   .arguments = {"--help", "width", "10"},
                   .display = start_case::no_display,
                   .output = "Couldn't open --help\n",
                   .status = 255,
                   .error_line = "--help: No such file or directory"},
        start_case{.name = "version_after_a_picture",
                   .arguments = {missing_picture, "--version"},
                   .display = start_case::no_display,
                   .output = "Couldn't open " + missing_picture + "\n",
                   .status = 255,
                   .error_line = missing_picture + ": No such file or directory"},
        start_case{.name = "help_names_a_file_in_the_current_folder",
                   .arguments = {"--help"},
                   .display = start_case::xvfb_display,
                   .output = "Couldn't read --help\n",
                   .status = 255,
                   .error_line = "--help: the file is empty",
                   .working_folder = option_folder},
        start_case{.name = "version_names_a_file_in_the_current_folder",
                   .arguments = {"--version"},
                   .display = start_case::xvfb_display,
                   .output = "Couldn't read --version\n",
                   .status = 255,
                   .error_line = "--version: the first line does not begin with #?",
                   .working_folder = option_folder},
        // Without a display as well: the file is tested before any library opens.
        start_case{.name = "missing_file",
                   .arguments = {missing_picture},
                   .display = start_case::no_display,
                   .output = "Couldn't open " + missing_picture + "\n",
                   .status = 255,
                   .error_line = missing_picture + ": No such file or directory"},
        start_case{.name = "folder",
                   .arguments = {picture_folder},
                   .display = start_case::no_display,
                   .output = "Couldn't open " + picture_folder + "\n",
                   .status = 255,
                   .error_line = picture_folder + ": is a folder"},
        start_case{
            "no_display", {sample}, start_case::no_display, "Cannot open muimaster.library!\n", 1},
        start_case{"display_without_a_server",
                   {sample},
                   start_case::unreachable_display,
                   "Cannot open muimaster.library!\n",
                   1},
        start_case{"unreadable_picture",
                   {garbage_picture},
                   start_case::xvfb_display,
                   "Couldn't read " + garbage_picture + "\n",
                   255,
                   true,
                   garbage_picture +
                       ": the file ends inside the header, before a FORMAT=32-bit_rle_rgbe line "
                       "and a -Y height +X width line"},
        // One case for each reason the loader gives for a file it opened.
        refused("empty", "", "the file is empty"),
        refused("no_identification", "P6\n2 2\n255\n", "the first line does not begin with #?"),
        refused("no_format_line", "#?\n-Y 2 +X 3\n",
                "no FORMAT=32-bit_rle_rgbe line before the end of the file"),
        refused("no_resolution_line", "#?\nFORMAT=32-bit_rle_rgbe\n\n-Y 2\n",
                "no -Y height +X width line before the end of the file"),
        refused("zero_rows", "#?\nFORMAT=32-bit_rle_rgbe\n\n-Y 0 +X 10\n",
                "picture size 10 x 0 has a side below 1"),
        refused("store_too_large", "#?\nFORMAT=32-bit_rle_rgbe\n\n-Y 32768 +X 65536\n",
                "picture size 65536 x 32768 has 2147483648 pixels, more than 2147483647"),
        refused("scanline_missing", radiance_10x2(rle_scanline),
                "the file ends before scanline 2 of 2"),
        refused("scanline_width_differs",
                radiance_10x2(rle_scanline + byte_string({0x02, 0x02, 0x00, 0x09})),
                "run-length scanline 2 is 9 pixels wide, the picture 10"),
        refused("scanline_cut_short",
                radiance_10x2(rle_scanline + byte_string({0x02, 0x02, 0x00, 0x0A, 0x8A, 1, 0x85})),
                "the file ends inside scanline 2 of 2"),
        refused("zero_count", radiance_10x2(byte_string({0x02, 0x02, 0x00, 0x0A, 0x85, 1, 0, 1})),
                "a count byte of 0 in run-length scanline 1"),
        refused("run_past_plane",
                radiance_10x2(byte_string({0x02, 0x02, 0x00, 0x0A, 0x85, 1, 0x86, 1})),
                "a run of 6 bytes in run-length scanline 1 passes the end of its plane, which has "
                "room for 5"),
        refused(
            "literal_past_plane",
            radiance_10x2(byte_string({0x02, 0x02, 0x00, 0x0A, 0x88, 1, 3, 7, 8, 9})),
            "a literal of 3 bytes in run-length scanline 1 passes the end of its plane, which has "
            "room for 2"),
        refused("bmp_header_cut", "BM\x01\x02\x03\x04\x05\x06\x07\x08",
                "the file ends inside the BMP header (10 of 30 bytes)"),
        refused("bmp_depth_16", bmp_file(2, 2, 16, 0, std::string(16, '\x40')),
                "BMP depth of 16 bits per pixel; only 8 and 24 are read"),
        refused("bmp_rows_top_first", bmp_file(2, -2, 24, 0, std::string(16, '\x40')),
                "BMP rows stored top first (height -2) are not read"),
        refused("bmp_zero_width", bmp_file(0, 2, 24, 0, ""),
                "picture size 0 x 2 has a side below 1"),
        refused("bmp_store_too_large", bmp_file(46341, 46341, 24, 0, ""),
                "picture size 46341 x 46341 has 2147488281 pixels, more than 2147483647"),
        // Each of the other formats: a file cut short, a header not understood, a layout that
        // is not read, a size claimed past the limit.
        refused_with_library_message("exr_cut_in_its_first_row", exr_cut_in_its_first_row(),
                                     "the OpenEXR library refused the pixels from row 1 of 6"),
        refused("pfm_height_not_a_number", "PF\n7 five\n1.0\n",
                "the PFM header's height is not a whole number"),
        refused("png_cut_inside_its_pixel_chunk", png_cut_inside_its_pixel_chunk(),
                "the file ends in PNG row 1 of 5"),
        refused("jpeg_cmyk", cmyk_jpeg(),
                "CMYK JPEG (4 components); only grey and colour are read"),
        refused("png_store_too_large", png_claiming(50000, 50000),
                "picture size 50000 x 50000 has 2500000000 pixels, more than 2147483647"),
        // A run-length BMP is read as indices, with a warning; the view too large for memory
        // then ends the program.
        start_case{.name = "run_length_bmp_is_read_with_a_warning",
                   .arguments = {rle_bmp_picture, "width", "99999999999999999999", "height",
                                 "99999999999999999999"},
                   .display = start_case::xvfb_display,
                   .output = "Cannot allocate memory for picture!\n",
                   .status = 1,
                   .error_line = rle_bmp_picture +
                                 ": run-length compressed BMP read as uncompressed indices"},
        // Values beyond int32 count as its largest: a buffer no machine has.
        start_case{"view_too_large_for_memory",
                   {sample, "width", "99999999999999999999", "height", "99999999999999999999"},
                   start_case::xvfb_display,
                   "Cannot allocate memory for picture!\n",
                   1}),
    [](const ::testing::TestParamInfo<start_case>& row) { return std::string(row.param.name); });

// The help names every key and every format that the program reads.
TEST(program_help, names_the_keys_and_the_formats) {
  child_process run = start_program({"--help"}, std::nullopt);
  ASSERT_EQ(run.wait(), 0);
  const std::string help = run.output();
  for (const char* word :
       {"cursor left", "cursor up", "drag", "Z / X", "mouse wheel", "C / V", "Space", "S ", "I ",
        "B ", "F ", "H, F1", "F11", "Page Down", "Escape", "Radiance", "OpenEXR", "PFM", "PNG",
        "JPEG", "BMP", "width N", "--version"}) {
    EXPECT_NE(help.find(word), std::string::npos) << word << " missing from:\n" << help;
  }
  EXPECT_EQ(run.error_output(), "");
}

// Output that cannot be written is a failure, said on standard error.
TEST(program_help, that_cannot_be_written_ends_with_status_1_and_a_reason) {
  for (const char* option : {"--help", "--version"}) {
    const std::string command = std::string("exec '") + program + "' " + option + " > /dev/full";
    child_process run("/bin/sh", {"sh", "-c", command}, child_environment(std::nullopt, {}),
                      child_process::standard_output::captured,
                      child_process::standard_error::captured);
    EXPECT_EQ(run.wait(), 1) << option;
    EXPECT_EQ(run.error_output(),
              "glowpeek: cannot write to standard output: No space left on device\n")
        << option;
  }
}

// ---------------------------------------------------------------------------------------------
// The window.

// A 24-bit BMP of width x height, rows bottom first and padded to four bytes, whose channels
// change from pixel to pixel so that a tap or weight taken from the wrong place shows.
std::string small_bmp(int width, int height) {
  const int row_bytes = (width * 3 + 3) / 4 * 4;
  const int data_bytes = row_bytes * height;
  std::string file(54, '\0');
  auto put = [&](std::size_t offset, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) file[offset + i] = static_cast<char>(value >> (8 * i) & 0xFF);
  };
  file[0] = 'B';
  file[1] = 'M';
  put(2, 54 + data_bytes, 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, width, 4);
  put(22, height, 4);
  put(26, 1, 2);
  put(28, 24, 2);
  for (int row = height - 1; row >= 0; --row) {
    std::string bytes(row_bytes, '\0');
    for (int x = 0; x < width; ++x) {
      bytes[3 * x + 0] = static_cast<char>((x * 3 + row * row * 5) % 256);  // blue
      bytes[3 * x + 1] = static_cast<char>((x * x + row * 13) % 256);       // green
      bytes[3 * x + 2] = static_cast<char>((x * 29 + row * 7) % 256);       // red
    }
    file += bytes;
  }
  return file;
}

// Wide enough for the window's text line, so that the view is not stretched to fit.
constexpr int small_width = 150;
constexpr int small_height = 90;
const std::string small_picture = temporary_file("small.bmp", small_bmp(small_width, small_height));

// A PNG and a JPEG of the small picture's size, written by libpng and libjpeg: they start at
// exposure 1.0 where the others start at 0.5.
std::string display_encoded_file(bool png) {
  std::vector<std::uint8_t> samples;
  for (int y = 0; y < small_height; ++y) {
    for (int x = 0; x < small_width; ++x) {
      samples.insert(samples.end(), {static_cast<std::uint8_t>(x * 255 / small_width),
                                     static_cast<std::uint8_t>(y * 255 / small_height),
                                     static_cast<std::uint8_t>((x + y) % 256)});
    }
  }
  encoded::bytes file;
  if (png) {
    encoded::png_picture p;
    p.width = small_width;
    p.height = small_height;
    p.samples.assign(samples.begin(), samples.end());
    file = encoded::write_png(p);
  } else {
    encoded::jpeg_picture p;
    p.width = small_width;
    p.height = small_height;
    p.samples = samples;
    file = encoded::write_jpeg(p);
  }
  return std::string(file.begin(), file.end());
}
// The small picture under a name beyond ASCII, in a folder: the title shows the name alone, in
// UTF-8 as a file manager shows it.
const std::string named_picture = [] {
  const std::string folder = testing::TempDir() + "glowpeek_named.d";
  mkdir(folder.c_str(), 0755);
  const std::string path = folder + "/ciel \u00e9toil\u00e9 \u2014 2.bmp";
  // Written aside and renamed into place, as temporary_file does.
  const std::string aside = path + "." + std::to_string(getpid());
  std::ofstream(aside, std::ios::binary) << small_bmp(small_width, small_height);
  std::rename(aside.c_str(), path.c_str());
  return path;
}();
const std::string png_picture = temporary_file("small.png", display_encoded_file(true));
const std::string jpeg_picture = temporary_file("small.jpg", display_encoded_file(false));

struct window_case {
  const char* name;
  const char* picture;
  std::vector<std::string> keywords;
  std::int32_t width, height;  // the view's size; -1 for the picture's
  enum { close_gadget, sigint, sigterm } ending;
};

void PrintTo(const window_case& c, std::ostream* out) {
  *out << c.name;
}

class program_window : public ::testing::TestWithParam<window_case> {};

TEST_P(program_window, shows_the_start_view_pixel_for_pixel_then_ends_with_status_0) {
  const window_case& c = GetParam();
  const straight_picture shown = displayed_picture(c.picture);
  ASSERT_GT(shown.width, 0) << "the loader gave no picture";
  const int view_width = c.width > 0 ? c.width : shown.width;
  const int view_height = c.height > 0 ? c.height : shown.height;
  const std::vector<std::uint32_t> view =
      straight_view(shown, straight_camera{}, view_width, view_height);

  xvfb server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  std::vector<std::string> arguments{c.picture};
  arguments.insert(arguments.end(), c.keywords.begin(), c.keywords.end());
  child_process run = start_program(arguments, server.display());
  x_connection x(server.display());
  ASSERT_TRUE(x.ok());

  // The window appears black and shows the view after the first render step.
  xcb_window_t window = 0;
  std::optional<std::pair<int, int>> found;
  std::vector<std::uint32_t> shot;
  int shot_width = 0, shot_height = 0;
  eventually(
      [&] {
        if (window == 0) window = x.find_window(program_title(c.picture).c_str());
        if (window == 0) return false;
        shot = x.screenshot(window, &shot_width, &shot_height);
        found = find_view(shot, shot_width, shot_height, view, view_width, view_height);
        return found.has_value();
      },
      20s, 50ms);
  ASSERT_NE(window, 0u) << "no window titled " << program_title(c.picture);
  ASSERT_TRUE(found) << "the view never appeared pixel for pixel in the " << shot_width << "x"
                     << shot_height << " window";
  // Default size: the view fills the window's width up to the margins, which are the same on
  // both sides; the text line sits above it and the status line, of the same font and frame,
  // below it: the window grew by the status line, not the view.
  EXPECT_EQ(shot_width - view_width, 2 * found->first);
  EXPECT_GT(found->second, found->first);
  EXPECT_EQ(shot_height - view_height - found->second, found->second);

  switch (c.ending) {
    case window_case::close_gadget:
      x.send_delete_window(window);
      break;
    case window_case::sigint:
      run.signal(SIGINT);
      break;
    case window_case::sigterm:
      run.signal(SIGTERM);
      break;
  }
  EXPECT_EQ(run.wait(), 0);
  EXPECT_EQ(run.output(), "");
}

INSTANTIATE_TEST_SUITE_P(
    views, program_window,
    ::testing::Values(
        window_case{"picture_size_closed", sample, {}, -1, -1, window_case::close_gadget},
        window_case{"keyword_size_ctrl_c",
                    sample,
                    {"height", "180", "width", "300"},
                    300,
                    180,
                    window_case::sigint},
        window_case{"picture_size_sigterm", sample, {}, -1, -1, window_case::sigterm},
        window_case{
            "png_at_exposure_1", png_picture.c_str(), {}, -1, -1, window_case::close_gadget},
        window_case{
            "jpeg_at_exposure_1", jpeg_picture.c_str(), {}, -1, -1, window_case::close_gadget},
        // Sizes below 1 count as not given.
        window_case{"zero_and_negative_take_the_picture_size",
                    small_picture.c_str(),
                    {"width", "0", "height", "-5"},
                    -1,
                    -1,
                    window_case::close_gadget},
        // The other side keeps the picture's size, not its aspect ratio.
        window_case{"width_alone_keeps_the_picture_height",
                    small_picture.c_str(),
                    {"width", "320"},
                    320,
                    -1,
                    window_case::sigint},
        window_case{
            "named_beyond_ascii", named_picture.c_str(), {}, -1, -1, window_case::close_gadget},
        window_case{"width_not_a_number_takes_the_picture_width",
                    small_picture.c_str(),
                    {"width", "wide", "height", "70"},
                    -1,
                    70,
                    window_case::close_gadget}),
    [](const ::testing::TestParamInfo<window_case>& row) { return std::string(row.param.name); });

}  // namespace
