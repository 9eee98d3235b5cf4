// load on files written to disk: the format probe, each outcome and its reason, a second load
// on the same picture, the tone pass, files that claim huge pictures, and the kept regression
// inputs.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <ImfStandardAttributes.h>
#include <ImfStdIO.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "image/bmp_float.h"
#include "picture/byte_reader.h"
#include "picture/picture_loader.h"
#include "picture/read_outcome.h"
#include "picture/stop_request.h"
#include "tests/picture/encoded_pictures.h"
#include "tests/picture/picture_bytes.h"

namespace {

struct picture_state {
  std::int32_t width;
  std::int32_t height;
  bool has_pixels;
  float gamma;
  float exposure;
};

void expect_state(const bmp_float& p, const picture_state& want) {
  EXPECT_EQ(p.width, want.width);
  EXPECT_EQ(p.height, want.height);
  EXPECT_EQ(p.pixels != nullptr, want.has_pixels);
  EXPECT_EQ(p.gamma, want.gamma);
  EXPECT_EQ(p.exposure, want.exposure);
}

const picture_state constructed{0, 0, false, 1.0f, 0.0f};

// The Radiance pixel rule written out the slow way: each channel is its mantissa times
// 2^(E - 136), the factor a double-precision power rounded to float and the product taken in
// float; an exponent of 0 is black whatever the mantissas.
color decoded_rgbe(int red, int green, int blue, int exponent) {
  if (exponent == 0) return {0.0f, 0.0f, 0.0f};
  const auto factor = static_cast<float>(std::pow(2.0, static_cast<double>(exponent - 136)));
  return {static_cast<float>(red) * factor, static_cast<float>(green) * factor,
          static_cast<float>(blue) * factor};
}

// The tone pass on one value written out the same way: times the exposure in float, then raised
// to the gamma in double precision and rounded back to float.
float toned(float value, float exposure, float gamma) {
  const float exposed = value * exposure;
  return static_cast<float>(std::pow(static_cast<double>(exposed), static_cast<double>(gamma)));
}

bool same_bits(const color& a, const color& b) {
  return std::bit_cast<std::uint32_t>(a.red) == std::bit_cast<std::uint32_t>(b.red) &&
         std::bit_cast<std::uint32_t>(a.green) == std::bit_cast<std::uint32_t>(b.green) &&
         std::bit_cast<std::uint32_t>(a.blue) == std::bit_cast<std::uint32_t>(b.blue);
}

struct outcome_case {
  const char* name;
  bytes file;
  picture_state after;
};

void PrintTo(const outcome_case& c, std::ostream* os) {
  *os << c.name;
}

bytes rgbe_file(std::string_view lines, std::int32_t height, std::int32_t width,
                const bytes& data) {
  bytes file = rgbe_header(height, width, lines);
  append(file, data);
  return file;
}

bytes small_bmp(std::uint32_t bits) {
  bytes file = bmp_header(bmp_layout::long_header, 1, 1, bits, 54);
  append(file, bytes{0x00, 0x80, 0xFF, 0x00});
  return file;
}

std::vector<outcome_case> outcome_cases() {
  bytes refused_rle = scanline_header(9);
  append(refused_rle, bytes(40, 0x81));
  return {
      {"BMP with pixels", small_bmp(24), {1, 1, true, 1.0f, 0.0f}},
      {"BMP with 16 bits per pixel", small_bmp(16), constructed},
      {"BMP too short", text("BM\x01\x02"), constructed},
      {"BMP of 2^31 pixels", bmp_header(bmp_layout::long_header, 65536, 32768, 24, 54),
       constructed},
      {"empty file", {}, {0, 0, false, 1.0f, 1.0f}},
      {"one byte B", text("B"), {0, 0, false, 1.0f, 1.0f}},
      {"header refused after half a resolution line",
       text("#?\nGAMMA=3\n-Y 5\nFORMAT=32-bit_rle_rgbe\n"),
       {0, 5, false, 3.0f, 1.0f}},
      {"pixel data refused",
       rgbe_file("EXPOSURE=1\n", 2, 10, refused_rle),
       {10, 2, false, 1.0f, 2.0f}},
      {"zero rows", rgbe_file("", 0, 10, bytes(40, 1)), {10, 0, false, 1.0f, 1.0f}},
      {"negative columns", rgbe_file("", 3, -4, bytes(40, 1)), {-4, 3, false, 1.0f, 1.0f}},
      // The limit counts pixels: 2^31 of them are refused, whatever their store takes.
      {"2^31 pixels", rgbe_file("", 32768, 65536, bytes(40, 1)),
       {65536, 32768, false, 1.0f, 1.0f}},
      // 12 * 178956971 bytes is the smallest float store past 2^31 bytes.
      {"float store one pixel past 2^31 bytes",
       rgbe_file("", 1, 178956971, bytes(40, 1)),
       {178956971, 1, true, 1.0f, 1.0f}},
      {"BMP whose float store passes 2^31 bytes",
       bmp_header(bmp_layout::long_header, 178956971, 1, 24, 54),
       {178956971, 1, true, 1.0f, 0.0f}},
      {"Radiance picture", rgbe_file("GAMMA=2\n", 1, 2, bytes(8, 130)), {2, 1, true, 2.0f, 1.0f}},
  };
}

class load_outcome_test : public testing::TestWithParam<outcome_case> {};

TEST_P(load_outcome_test, leaves_the_picture_as_the_outcome_says) {
  temp_file file(GetParam().file);
  bmp_float picture;
  picture.load(file.path());
  expect_state(picture, GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(cases, load_outcome_test, testing::ValuesIn(outcome_cases()));

TEST(load, file_that_cannot_be_opened_changes_nothing) {
  bmp_float picture;
  picture.load("/nonexistent/glowpeek/picture.hdr");
  expect_state(picture, constructed);
}

// ---- the format probe ----

// A grey OpenEXR file of 2 x 1 pixels, 0.5 and 2, written by the library; latitude-longitude
// when asked.
bytes grey_exr(bool latlong) {
  const float values[2] = {0.5f, 2.0f};
  Imf::Header header(2, 1);
  header.channels().insert("Y", Imf::Channel(Imf::FLOAT));
  if (latlong) Imf::addEnvmap(header, Imf::ENVMAP_LATLONG);
  Imf::StdOSStream out;
  {
    Imf::OutputFile file(out, header);
    Imf::FrameBuffer frame;
    frame.insert("Y", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(const_cast<float*>(values)),
                                 sizeof(float), 2 * sizeof(float)));
    file.setFrameBuffer(frame);
    file.writePixels(1);
  }
  const std::string b = out.str();
  return bytes(b.begin(), b.end());
}

// A PFM file of one pixel whose little-endian floats are 0.5, 0.25 and 2 (or one grey 0.5).
bytes one_pixel_pfm(std::string_view header, bool grey) {
  bytes file = text(header);
  append(file, bytes{0x00, 0x00, 0x00, 0x3F});
  if (!grey) append(file, bytes{0x00, 0x00, 0x80, 0x3E, 0x00, 0x00, 0x00, 0x40});
  return file;
}

struct probe_case {
  const char* name;
  bytes file;
  read_reason reason;
  picture_state after;
  color first_pixel;
};

void PrintTo(const probe_case& c, std::ostream* os) {
  *os << c.name;
}

std::vector<probe_case> probe_cases() {
  const picture_state radiance_refused{0, 0, false, 1.0f, 1.0f};
  bytes png_signature{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  append(png_signature, bytes(20, 0));
  return {
      {"OpenEXR", grey_exr(false), read_reason::none, {2, 1, true, 1.0f, 1.0f}, {0.5f, 0.5f, 0.5f}},
      {"OpenEXR signature alone",
       bytes{0x76, 0x2F, 0x31, 0x01},
       read_reason::exr_header_refused,
       constructed,
       {}},
      {"PF and a newline",
       one_pixel_pfm("PF\n1 1\n-1\n", false),
       read_reason::none,
       {1, 1, true, 1.0f, 1.0f},
       {0.5f, 0.25f, 2.0f}},
      {"Pf and a tab",
       one_pixel_pfm("Pf\t1 1 -1\n", true),
       read_reason::none,
       {1, 1, true, 1.0f, 1.0f},
       {0.5f, 0.5f, 0.5f}},
      {"PF and no white space",
       one_pixel_pfm("PF1 1\n-1\n", false),
       read_reason::no_identification,
       radiance_refused,
       {}},
      {"PF alone", text("PF"), read_reason::no_identification, radiance_refused, {}},
      {"PNG signature", png_signature, read_reason::png_header_error, constructed, {}},
      {"JPEG signature",
       bytes{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10},
       read_reason::jpeg_header_cut,
       constructed,
       {}},
      {"BMP",
       small_bmp(24),
       read_reason::none,
       {1, 1, true, 1.0f, 0.0f},
       {1.0f, 128.0f / 255.0f, 0.0f}},
  };
}

class load_probe_test : public testing::TestWithParam<probe_case> {};

// The first bytes pick the reader: each file gives the outcome of its own reader.
TEST_P(load_probe_test, sends_the_file_to_the_reader_its_first_bytes_name) {
  const probe_case& c = GetParam();
  temp_file file(c.file);
  bmp_float picture;
  const read_outcome outcome = load_picture(picture, file.path());
  EXPECT_EQ(outcome.reason, c.reason) << read_reason_text(outcome);
  expect_state(picture, c.after);
  if (picture.pixels != nullptr) {
    EXPECT_TRUE(same_bits(picture.pixels[0], c.first_pixel));
  }
}

INSTANTIATE_TEST_SUITE_P(cases, load_probe_test, testing::ValuesIn(probe_cases()));

TEST(load, an_openexr_files_latitude_longitude_envmap_comes_with_the_outcome) {
  for (const bool latlong : {false, true}) {
    temp_file file(grey_exr(latlong));
    bmp_float picture;
    EXPECT_EQ(load_picture(picture, file.path()).says_latlong, latlong);
  }
}

TEST(load, a_refused_openexr_or_pfm_file_releases_the_picture_it_replaces) {
  for (const bytes& refused : {bytes{0x76, 0x2F, 0x31, 0x01}, text("PF\n1 1\n0\n")}) {
    temp_file first(one_pixel_pfm("PF\n1 1\n-1\n", false));
    temp_file second(refused);
    bmp_float picture;
    ASSERT_FALSE(load_picture(picture, first.path()).refused());
    EXPECT_TRUE(load_picture(picture, second.path()).refused());
    // As for the other formats: no pixels, and the rest as the refused file left it.
    expect_state(picture, {1, 1, false, 1.0f, 1.0f});
  }
}

// ---- reasons ----

struct reason_case {
  const char* name;
  bytes file;
  read_reason reason;
  const char* text;
};

void PrintTo(const reason_case& c, std::ostream* os) {
  *os << c.name;
}

// A Radiance file of 3 rows of 10 pixels whose data starts with the given scanlines.
bytes rle_10x3(std::initializer_list<bytes> parts) {
  bytes file = rgbe_header(3, 10);
  for (const bytes& p : parts) append(file, p);
  return file;
}

// A 3 x 2 RGB PNG, and a 11 x 9 interlaced one, of samples 0, 10, 20 and so on.
bytes small_png(bool interlaced = false) {
  encoded::png_picture p;
  p.width = interlaced ? 11 : 3;
  p.height = interlaced ? 9 : 2;
  p.interlaced = interlaced;
  for (std::size_t i = 0; i < std::size_t{p.width} * p.height * 3; ++i) {
    p.samples.push_back(static_cast<std::uint16_t>(i * 10 % 256));
  }
  return encoded::write_png(p);
}

// A 16 x 8 JPEG of one flat colour, from 3 components or, in CMYK, from 4.
bytes small_jpeg(J_COLOR_SPACE space = JCS_RGB) {
  encoded::jpeg_picture p;
  p.width = 16;
  p.height = 8;
  p.components = space == JCS_CMYK ? 4 : 3;
  p.in_space = space;
  p.samples.assign(std::size_t{16} * 8 * static_cast<std::size_t>(p.components), 200);
  return encoded::write_jpeg(p);
}

bytes cut(bytes file, std::size_t keep) {
  file.resize(keep);
  return file;
}

std::vector<reason_case> reason_cases() {
  bytes line = rle_scanline(std::vector<rgbe>(10, rgbe{1, 2, 3, 130}));
  bytes planes_after_red = run(10, 2);
  append(planes_after_red, run(10, 3));
  append(planes_after_red, run(10, 130));
  bytes bmp_29 = small_bmp(24);
  bmp_29.resize(29);
  return {
      {"empty file", {}, read_reason::empty_file, "the file is empty"},
      {"one byte B", text("B"), read_reason::no_identification,
       "the first line does not begin with #?"},
      {"other identification",
       text("#!RADIANCE\n"
            "FORMAT=32-bit_rle_rgbe\n-Y 1 +X 1\n"),
       read_reason::no_identification, "the first line does not begin with #?"},
      {"identification only", text("#?RADIANCE\n"), read_reason::no_format_or_resolution_line,
       "the file ends inside the header, before a FORMAT=32-bit_rle_rgbe line and a -Y height "
       "+X width line"},
      {"no format line", text("#?\nGAMMA=2\n-Y 2 +X 3\n"), read_reason::no_format_line,
       "no FORMAT=32-bit_rle_rgbe line before the end of the file"},
      {"half a resolution line", text("#?\nFORMAT=32-bit_rle_rgbe\n-Y 12 +X\n"),
       read_reason::no_resolution_line, "no -Y height +X width line before the end of the file"},
      {"zero rows", rgbe_file("", 0, 10, bytes(40, 1)), read_reason::size_not_positive,
       "picture size 10 x 0 has a side below 1"},
      {"negative columns", rgbe_file("", 3, -4, bytes(40, 1)), read_reason::size_not_positive,
       "picture size -4 x 3 has a side below 1"},
      {"2^31 pixels", rgbe_file("", 32768, 65536, bytes(40, 1)), read_reason::size_too_large,
       "picture size 65536 x 32768 has 2147483648 pixels, more than 2147483647"},
      {"file ends before a scanline", rle_10x3({line, line}), read_reason::scanline_missing,
       "the file ends before scanline 3 of 3"},
      {"scanline header cut short", rle_10x3({line, bytes{0x02, 0x02, 0x00}}),
       read_reason::scanline_cut_short, "the file ends inside scanline 2 of 3"},
      {"literal cut short", rle_10x3({line, line, scanline_header(10), bytes{0x05, 1, 2, 3}}),
       read_reason::scanline_cut_short, "the file ends inside scanline 3 of 3"},
      {"count without its value", rle_10x3({scanline_header(10), bytes{0x85}}),
       read_reason::scanline_cut_short, "the file ends inside scanline 1 of 3"},
      {"scanline of another width", rle_10x3({line, bytes{0x02, 0x02, 0x01, 0x0A}}),
       read_reason::scanline_width_differs,
       "run-length scanline 2 is 266 pixels wide, the picture 10"},
      {"count byte 0", rle_10x3({line, scanline_header(10), run(5, 1), bytes{0x00, 7}}),
       read_reason::zero_count, "a count byte of 0 in run-length scanline 2"},
      {"run past the plane",
       rle_10x3({scanline_header(10), literal({1, 2, 3}), run(8, 9), planes_after_red}),
       read_reason::run_past_plane,
       "a run of 8 bytes in run-length scanline 1 passes the end of its plane, which has room for 7"},
      {"literal past the plane",
       rle_10x3({line, line, scanline_header(10), run(9, 1), literal({4, 5})}),
       read_reason::literal_past_plane,
       "a literal of 2 bytes in run-length scanline 3 passes the end of its plane, which has room "
       "for 1"},
      {"BMP of 4 bytes", text("BM\x01\x02"), read_reason::bmp_header_cut,
       "the file ends inside the BMP header (4 of 30 bytes)"},
      {"BMP of 29 bytes", bmp_29, read_reason::bmp_header_cut,
       "the file ends inside the BMP header (29 of 30 bytes)"},
      {"BMP with 16 bits per pixel", small_bmp(16), read_reason::bmp_depth,
       "BMP depth of 16 bits per pixel; only 8 and 24 are read"},
      {"BMP with 32 bits per pixel", small_bmp(32), read_reason::bmp_depth,
       "BMP depth of 32 bits per pixel; only 8 and 24 are read"},
      {"BMP rows stored top first", bmp_header(bmp_layout::long_header, 2, -3, 24, 54),
       read_reason::bmp_rows_top_first, "BMP rows stored top first (height -3) are not read"},
      {"BMP of width 0", bmp_header(bmp_layout::long_header, 0, 2, 8, 54),
       read_reason::size_not_positive, "picture size 0 x 2 has a side below 1"},
      {"BMP past 2^31 - 1 pixels", bmp_header(bmp_layout::long_header, 46341, 46341, 24, 54),
       read_reason::size_too_large,
       "picture size 46341 x 46341 has 2147488281 pixels, more than 2147483647"},
      {"PNG signature only", cut(small_png(), 8), read_reason::png_header_cut,
       "the file ends inside the PNG chunks before the first row of pixels"},
      // IDAT's data is read whole for the first row, so any cut inside it shows there.
      {"PNG cut inside its IDAT chunk", cut(small_png(), small_png().size() - 12 - 6),
       read_reason::png_cut, "the file ends in PNG row 1 of 2"},
      {"interlaced PNG cut inside its IDAT chunk",
       cut(small_png(true), small_png(true).size() - 18), read_reason::png_cut,
       "the file ends in PNG row 1 of 9, interlace pass 1 of 7"},
      {"JPEG start marker only", bytes{0xFF, 0xD8, 0xFF}, read_reason::jpeg_header_cut,
       "the file ends inside the JPEG markers before the first scan"},
      {"CMYK JPEG", small_jpeg(JCS_CMYK), read_reason::jpeg_cmyk,
       "CMYK JPEG (4 components); only grey and colour are read"},
  };
}

class load_reason_test : public testing::TestWithParam<reason_case> {};

TEST_P(load_reason_test, refuses_with_its_reason_and_numbers) {
  temp_file file(GetParam().file);
  bmp_float picture;
  const read_outcome outcome = load_picture(picture, file.path());
  EXPECT_EQ(outcome.reason, GetParam().reason);
  EXPECT_EQ(read_reason_text(outcome), GetParam().text);
  EXPECT_EQ(picture.pixels, nullptr);
}

INSTANTIATE_TEST_SUITE_P(cases, load_reason_test, testing::ValuesIn(reason_cases()));

TEST(load_reason, accepted_files_give_none) {
  temp_file radiance(rgbe_file("", 1, 2, bytes(8, 130)));
  temp_file bmp(small_bmp(24));
  for (const temp_file* file : {&radiance, &bmp}) {
    bmp_float picture;
    const read_outcome outcome = load_picture(picture, file->path());
    EXPECT_FALSE(outcome.refused());
    EXPECT_FALSE(outcome.run_length_bmp);
    EXPECT_FALSE(outcome.display_encoded);
    EXPECT_FALSE(outcome.says_latlong);
    EXPECT_NE(picture.pixels, nullptr);
  }
}

// ---- PNG and JPEG ----

TEST(load, png_and_jpeg_go_to_their_readers_by_their_signatures) {
  // 200 of a flat JPEG comes back within 2 levels (see the JPEG reader's tests); the PNG's
  // first pixel holds 0, 10, 20 exactly.
  const float low = static_cast<float>(std::pow((198 / 255.0 + 0.055) / 1.055, 2.4));
  const float high = static_cast<float>(std::pow((202 / 255.0 + 0.055) / 1.055, 2.4));
  temp_file png(small_png());
  temp_file jpeg(small_jpeg());
  bmp_float picture;
  read_outcome outcome = load_picture(picture, png.path());
  ASSERT_FALSE(outcome.refused()) << read_reason_text(outcome);
  EXPECT_TRUE(outcome.display_encoded);
  expect_state(picture, {3, 2, true, 1.0f, 0.0f});
  EXPECT_EQ(picture.pixels[0].red, 0.0f);
  EXPECT_EQ(picture.pixels[0].green, static_cast<float>(10 / 255.0 / 12.92));
  EXPECT_EQ(picture.pixels[0].blue,
            static_cast<float>(std::pow((20 / 255.0 + 0.055) / 1.055, 2.4)));

  outcome = load_picture(picture, jpeg.path());
  ASSERT_FALSE(outcome.refused()) << read_reason_text(outcome);
  EXPECT_TRUE(outcome.display_encoded);
  expect_state(picture, {16, 8, true, 1.0f, 0.0f});
  EXPECT_GE(picture.pixels[0].red, low);
  EXPECT_LE(picture.pixels[0].red, high);
}

TEST(load, part_of_a_signature_is_not_taken_for_png_or_jpeg) {
  // Seven of the PNG signature's eight bytes, or two of JPEG's three, go to the Radiance reader.
  bytes png_start = small_png();
  png_start[7] = 0;
  bytes jpeg_start = small_jpeg();
  jpeg_start[2] = 0;
  for (const bytes* file : {&png_start, &jpeg_start}) {
    temp_file temp(*file);
    bmp_float picture;
    EXPECT_EQ(load_picture(picture, temp.path()).reason, read_reason::no_identification);
  }
}

TEST(load, a_refused_png_or_jpeg_releases_the_old_store_and_keeps_the_size) {
  temp_file png(small_png());
  temp_file cut_png(cut(small_png(), small_png().size() - 18));
  temp_file cut_jpeg(cut(small_jpeg(), 100));
  for (const temp_file* refused : {&cut_png, &cut_jpeg}) {
    bmp_float picture;
    ASSERT_FALSE(load_picture(picture, png.path()).refused());
    EXPECT_TRUE(load_picture(picture, refused->path()).refused());
    expect_state(picture, {3, 2, false, 1.0f, 0.0f});
  }
}

TEST(load_reason, texts_of_the_reasons_no_file_above_gives) {
  bmp_float picture;
  const read_outcome missing = load_picture(picture, "/nonexistent/glowpeek/picture.hdr");
  EXPECT_EQ(missing.reason, read_reason::cannot_open);
  EXPECT_EQ(read_reason_text(missing), "cannot be opened for reading");
  EXPECT_EQ(read_reason_text(refusal(read_reason::interrupted)), "interrupted while reading");
  EXPECT_EQ(read_reason_text(refusal(read_reason::out_of_memory, 640, 480)),
            "out of memory for a picture of 640 x 480 pixels");
  EXPECT_EQ(read_reason_text(refusal(read_reason::out_of_memory, 640, 480, 3686400)),
            "out of memory for a picture of 640 x 480 pixels, which needs 3686400 bytes of memory");
  EXPECT_EQ(read_reason_text(refusal(read_reason::bmp_no_signature)),
            "the file does not begin with BM");
  EXPECT_EQ(read_reason_text(refusal(read_reason::png_no_signature)),
            "the file does not begin with the PNG signature");
  EXPECT_EQ(read_reason_text(refusal(read_reason::jpeg_ycck, 4)),
            "YCCK JPEG (4 components); only grey and colour are read");
  EXPECT_EQ(read_reason_text(refusal(read_reason::jpeg_color_space, 0, 2)),
            "JPEG colour space 0 with 2 components; only grey and colour are read");
  EXPECT_EQ(read_reason_text(refusal(read_reason::jpeg_cut, 17, 64)),
            "the file ends while JPEG row 17 of 64 is decoded");
  read_outcome error = refusal(read_reason::jpeg_error, 3, 8);
  error.library_message = "Corrupt JPEG data: bad Huffman code";
  EXPECT_EQ(read_reason_text(error),
            "libjpeg refused the data of JPEG row 3 of 8: Corrupt JPEG data: bad Huffman code");
  EXPECT_EQ(read_reason_text(refusal(read_reason::png_error, 5, 9, 3)),
            "libpng refused PNG row 5 of 9, interlace pass 3 of 7");
  EXPECT_EQ(read_reason_text(refusal(read_reason::jpeg_too_many_scans, 501, 500)),
            "progressive JPEG scan 501 passes the limit of 500 scans");
}

// A panorama of 24576 x 12288 pixels (3.6 GB of floats) under an address space limit that leaves
// far less: the allocation fails and the refusal names the bytes it needed. Run in a child, whose
// limit goes with it; its exit status carries the reason and whether the numbers, their text and
// the picture came out as they should.
TEST(load_reason, store_beyond_the_address_space_is_out_of_memory) {
  temp_file radiance(rgbe_file("", 12288, 24576, bytes(40, 1)));
  bytes bmp = bmp_header(bmp_layout::long_header, 24576, 12288, 24, 54);
  temp_file bmp_file(bmp);
  // 24576 * 12288 * 12 bytes of floats; the BMP's own store of 4 bytes a pixel is refused first.
  const std::int64_t radiance_bytes = 3623878656;
  const std::int64_t bmp_bytes = 1207959552;
  for (const temp_file* file : {&radiance, &bmp_file}) {
    SCOPED_TRACE(file == &radiance ? "Radiance" : "BMP");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::ifstream statm("/proc/self/statm");
      std::size_t pages = 0;
      statm >> pages;
      const auto used = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
      const rlimit limit{used + (rlim_t{256} << 20), used + (rlim_t{256} << 20)};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(100);
      bmp_float picture;
      const read_outcome outcome = load_picture(picture, file->path());
      const std::int64_t needed = file == &radiance ? radiance_bytes : bmp_bytes;
      const bool numbers = outcome.numbers[0] == 24576 && outcome.numbers[1] == 12288 &&
                           outcome.numbers[2] == needed;
      const bool text = read_reason_text(outcome) ==
                        "out of memory for a picture of 24576 x 12288 pixels, which needs " +
                            std::to_string(needed) + " bytes of memory";
      // A refused BMP leaves the size alone; a Radiance picture keeps its header's.
      const std::int32_t width = file == &radiance ? 24576 : 0;
      const bool state = picture.pixels == nullptr && picture.width == width;
      _exit(outcome.reason == read_reason::out_of_memory && numbers && state
                ? (text ? 0 : 102)
                : 101);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

// ---- a second load on the same picture ----

// A 2 x 1 Radiance picture of distinct colours and a 2 x 1 BMP picture, each loaded first.
bytes first_radiance() {
  return rgbe_file("", 1, 2, flat_pixels({{128, 64, 32, 129}, {64, 128, 255, 130}}));
}

bytes first_bmp() {
  bytes file = bmp_header(bmp_layout::long_header, 2, 1, 24, 54);
  append(file, bytes{0x00, 0x80, 0xFF, 0x10, 0x20, 0x30, 0xEE, 0xEE});
  return file;
}

struct reload_case {
  const char* name;
  bytes first;
  bytes second;  // empty: a file that cannot be opened
  picture_state after;
  color first_pixel;  // after the second load, when it has pixels
};

void PrintTo(const reload_case& c, std::ostream* os) {
  *os << c.name;
}

// Headers that claim 1000 x 1000 pixels and are refused, so that an old store under the new
// size would be read far beyond its end.
const bytes big_header_refused = text("#?\nGAMMA=2\n-Y 1000 +X 1000\n");
bytes big_bmp_refused() {
  return bmp_header(bmp_layout::long_header, 1000, 1000, 16, 54);
}

std::vector<reload_case> reload_cases() {
  bytes refused_rle = scanline_header(9);
  append(refused_rle, bytes(40, 0x81));
  const color first_rgbe{1.0f, 0.5f, 0.25f};
  const color first_bmp_colour{1.0f, 128.0f / 255.0f, 0.0f};
  return {
      {"Radiance, then a refused Radiance header",
       first_radiance(),
       big_header_refused,
       {1000, 1000, false, 2.0f, 1.0f},
       {}},
      {"Radiance, then refused Radiance pixel data",
       first_radiance(),
       rgbe_file("EXPOSURE=1\n", 1000, 10, refused_rle),
       {10, 1000, false, 1.0f, 2.0f},
       {}},
      {"Radiance, then a size that does not fit",
       first_radiance(),
       rgbe_file("", 1000, 0, {}),
       {0, 1000, false, 1.0f, 1.0f},
       {}},
      {"Radiance, then a refused BMP",
       first_radiance(),
       big_bmp_refused(),
       {2, 1, false, 1.0f, 1.0f},
       {}},
      {"BMP, then a refused Radiance header",
       first_bmp(),
       big_header_refused,
       {1000, 1000, false, 2.0f, 1.0f},
       {}},
      {"BMP, then a refused BMP", first_bmp(), big_bmp_refused(), {2, 1, false, 1.0f, 0.0f}, {}},
      {"BMP, then a BMP cut inside its header",
       first_bmp(),
       text("BM\x01\x02"),
       {2, 1, false, 1.0f, 0.0f},
       {}},
      {"Radiance, then a BMP",
       first_radiance(),
       small_bmp(24),
       {1, 1, true, 1.0f, 1.0f},
       first_bmp_colour},
      {"BMP, then a Radiance picture",
       first_bmp(),
       rgbe_file("GAMMA=2\n", 3, 1, bytes(12, 129)),
       {1, 3, true, 2.0f, 1.0f},
       {16641.0f / 16384.0f, 16641.0f / 16384.0f, 16641.0f / 16384.0f}},
      {"Radiance, then a file that cannot be opened",
       first_radiance(),
       {},
       {2, 1, true, 1.0f, 1.0f},
       first_rgbe},
  };
}

class reload_test : public testing::TestWithParam<reload_case> {};

TEST_P(reload_test, leaves_no_old_store_under_a_new_size) {
  const reload_case& c = GetParam();
  temp_file first(c.first);
  bmp_float picture;
  ASSERT_FALSE(load_picture(picture, first.path()).refused());
  ASSERT_NE(picture.pixels, nullptr);

  if (c.second.empty()) {
    EXPECT_EQ(load_picture(picture, "/nonexistent/glowpeek/picture.hdr").reason,
              read_reason::cannot_open);
  } else {
    temp_file second(c.second);
    EXPECT_EQ(load_picture(picture, second.path()).refused(), !c.after.has_pixels);
  }
  expect_state(picture, c.after);
  // Looking up the far corner reads only a store of the size the picture says it has.
  const color far = *picture.sample(static_cast<float>(picture.width) - 1.5f,
                                    static_cast<float>(picture.height) - 1.5f);
  if (!c.after.has_pixels) {
    EXPECT_EQ(far.red, 0.0f);
    return;
  }
  EXPECT_EQ(picture.pixels[0].red, c.first_pixel.red);
  EXPECT_EQ(picture.pixels[0].green, c.first_pixel.green);
  EXPECT_EQ(picture.pixels[0].blue, c.first_pixel.blue);
}

INSTANTIATE_TEST_SUITE_P(cases, reload_test, testing::ValuesIn(reload_cases()));

TEST(load, bmp_bytes_become_floats_without_tone) {
  for (bmp_layout layout : {bmp_layout::short_header, bmp_layout::long_header}) {
    bytes file = bmp_header(layout, 1, 2, 24, 0);
    put_32(file, 10, static_cast<std::uint32_t>(file.size()));
    // Bottom row first: picture row 1, then row 0 (blue, green, red and one filler byte).
    append(file, bytes{0x10, 0x20, 0x30, 0xEE, 0x00, 0x80, 0xFF, 0xEE});
    temp_file on_disk(file);
    bmp_float picture;
    picture.load(on_disk.path());
    ASSERT_NE(picture.pixels, nullptr);
    EXPECT_EQ(picture.pixels[0].red, 1.0f);
    EXPECT_EQ(picture.pixels[0].green, 128.0f / 255.0f);
    EXPECT_EQ(picture.pixels[0].blue, 0.0f);
    EXPECT_EQ(picture.pixels[1].red, 48.0f / 255.0f);
    EXPECT_EQ(picture.pixels[1].blue, 16.0f / 255.0f);
    EXPECT_EQ(picture.gamma, 1.0f);
    EXPECT_EQ(picture.exposure, 0.0f);
  }
}

TEST(load, exposure_multiplies_before_gamma_raises) {
  // (1.0, 0.5, 0.25) doubled, then squared; exposure after the power would give 2.0 for green.
  temp_file file(rgbe_file("GAMMA=2\nEXPOSURE=1\n", 1, 1, flat_pixels({{128, 64, 32, 129}})));
  bmp_float picture;
  picture.load(file.path());
  ASSERT_NE(picture.pixels, nullptr);
  EXPECT_EQ(picture.pixels[0].red, 4.0f);
  EXPECT_EQ(picture.pixels[0].green, 1.0f);
  EXPECT_EQ(picture.pixels[0].blue, 0.25f);
}

TEST(load, fractional_gamma_is_raised_in_double_precision) {
  bytes data = flat_pixels({{77, 201, 3, 131}});
  temp_file file(rgbe_file("GAMMA=0.45\n", 1, 1, data));
  bmp_float picture;
  picture.load(file.path());
  ASSERT_NE(picture.pixels, nullptr);
  // 77, 201 and 3 times 2^(131 - 136) = 1/32.
  const color decoded{2.40625f, 6.28125f, 0.09375f};
  const double gamma = static_cast<double>(0.45f);
  EXPECT_EQ(picture.pixels[0].red, static_cast<float>(std::pow(double{decoded.red}, gamma)));
  EXPECT_EQ(picture.pixels[0].green, static_cast<float>(std::pow(double{decoded.green}, gamma)));
  EXPECT_EQ(picture.pixels[0].blue, static_cast<float>(std::pow(double{decoded.blue}, gamma)));
}

// load skips the tone pass when gamma and exposure are both 1; that must change no bit of any
// value the decoder can produce. One flat row holds every mantissa under every exponent (green
// and blue mantissas differ from red's), loaded under neutral headers, where the pass is
// skipped, and under headers one step from neutral, where it must run; every pixel must be the
// tone pass applied to the decoded value.
TEST(load, skipping_the_neutral_tone_pass_is_exact) {
  struct header_case {
    const char* lines;
    float exposure, gamma;
  };
  std::vector<rgbe> every;
  for (int e = 0; e < 256; ++e) {
    for (int m = 0; m < 256; ++m) {
      every.push_back({static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(255 - m),
                       static_cast<std::uint8_t>(m * 7), static_cast<std::uint8_t>(e)});
    }
  }
  const auto width = static_cast<std::int32_t>(every.size());
  for (const header_case& c :
       {header_case{"", 1.0f, 1.0f}, header_case{"GAMMA=1\nEXPOSURE=0\n", 1.0f, 1.0f},
        header_case{"EXPOSURE=1\n", 2.0f, 1.0f}, header_case{"GAMMA=0.5\n", 1.0f, 0.5f}}) {
    SCOPED_TRACE(std::string("header lines \"") + c.lines + "\"");
    // Wider than any run-length scanline: the row is read flat.
    temp_file file(rgbe_file(c.lines, 1, width, flat_pixels(every)));
    bmp_float picture;
    picture.load(file.path());
    ASSERT_NE(picture.pixels, nullptr);
    ASSERT_EQ(picture.width, width);
    EXPECT_EQ(picture.exposure, c.exposure);
    EXPECT_EQ(picture.gamma, c.gamma);
    for (std::size_t i = 0; i < every.size(); ++i) {
      const rgbe& p = every[i];
      const color decoded = decoded_rgbe(p[0], p[1], p[2], p[3]);
      const color want{toned(decoded.red, c.exposure, c.gamma),
                       toned(decoded.green, c.exposure, c.gamma),
                       toned(decoded.blue, c.exposure, c.gamma)};
      ASSERT_TRUE(same_bits(picture.pixels[i], want))
          << "mantissas " << int{p[0]} << ", " << int{p[1]} << ", " << int{p[2]} << ", exponent "
          << int{p[3]};
    }
  }
}

// A picture large enough that its file crosses the reader's buffer several times, with a
// header longer than the buffer, decoded through load and compared with the pixel formula.
TEST(load, large_run_length_file_matches_the_pixel_formula) {
  const std::int32_t width = 1000;
  const std::int32_t height = 90;
  std::string comments;
  for (int i = 0; comments.size() < byte_reader::capacity + 1000; ++i) {
    comments += "# comment line " + std::to_string(i) + std::string(200, '.') + "\n";
  }
  std::vector<rgbe> all;
  bytes data;
  for (std::int32_t y = 0; y < height; ++y) {
    std::vector<rgbe> row;
    for (std::int32_t x = 0; x < width; ++x) {
      auto v = static_cast<std::uint8_t>((x / 7 + y) % 4 == 0 ? 90 : (x * 31 + y * 17) & 0xFF);
      row.push_back({v, static_cast<std::uint8_t>(255 - v), static_cast<std::uint8_t>(x),
                     static_cast<std::uint8_t>(128 + (x + y) % 9)});
    }
    // The last rows are flat: the switch happens after the buffer was refilled many times.
    append(data, y < height - 3 ? rle_scanline(row) : flat_pixels(row));
    all.insert(all.end(), row.begin(), row.end());
  }
  all[static_cast<std::size_t>((height - 3) * width)][0] = 0x03;
  data[data.size() - static_cast<std::size_t>(3 * width * 4)] = 0x03;
  ASSERT_GT(data.size(), 2 * byte_reader::capacity);

  temp_file file(rgbe_file(comments, height, width, data));
  bmp_float picture;
  picture.load(file.path());
  ASSERT_NE(picture.pixels, nullptr);
  ASSERT_EQ(picture.width, width);
  ASSERT_EQ(picture.height, height);
  for (std::size_t i = 0; i < all.size(); ++i) {
    const color want = decoded_rgbe(all[i][0], all[i][1], all[i][2], all[i][3]);
    ASSERT_TRUE(same_bits(picture.pixels[i], want)) << "pixel " << i;
  }
}

// Resident memory of the process, from /proc.
std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t size = 0;
  std::size_t resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

struct huge_claim_case {
  const char* name;
  bytes file;
  bool has_pixels;
};

void PrintTo(const huge_claim_case& c, std::ostream* os) {
  *os << c.name;
}

// Each file is a few hundred bytes at most but claims a picture of 2 to 3.6 GB: reading it
// must touch only what the file supplies.
std::vector<huge_claim_case> huge_claim_cases() {
  bytes bmp_24 = bmp_header(bmp_layout::long_header, 13000, 13000, 24, 54);
  append(bmp_24, bytes(100, 0x80));
  bytes bmp_8 = bmp_header(bmp_layout::long_header, 13000, 13000, 8, 54);
  append(bmp_8, bytes(300, 0x01));
  // One row of 170 million pixels, of which the file supplies a few.
  bytes bmp_wide = bmp_header(bmp_layout::long_header, 170000000, 1, 24, 54);
  append(bmp_wide, bytes(100, 0x80));
  return {
      {"flat Radiance with a tone",
       rgbe_file("GAMMA=0.5\nEXPOSURE=2\n", 5000, 35000, bytes(200, 0x81)), true},
      {"run-length Radiance", rgbe_file("", 13000, 13000, scanline_header(13000)), false},
      {"24-bit BMP", bmp_24, true},
      {"8-bit BMP", bmp_8, true},
      {"24-bit BMP of one very long row", bmp_wide, true},
      // Past 2^31 bytes of floats, within 2^31 - 1 pixels: a panorama of 24576 x 12288
      // (3.6 GB), whose first scanline switches to flat pixels.
      {"Radiance panorama of 24576 x 12288", rgbe_file("", 12288, 24576, bytes(200, 0x81)),
       true},
  };
}

class load_huge_claim_test : public testing::TestWithParam<huge_claim_case> {};

TEST_P(load_huge_claim_test, touches_only_what_the_file_supplies) {
  temp_file file(GetParam().file);
  bmp_float picture;
  std::size_t before = resident_bytes();
  picture.load(file.path());
  std::size_t after = resident_bytes();
  EXPECT_EQ(picture.pixels != nullptr, GetParam().has_pixels);
  // Fresh pages cost nothing until written; 64 MiB leaves room for a few huge pages.
  EXPECT_LT(after, before + (std::size_t{64} << 20));
  if (picture.pixels != nullptr) {
    // Pixels beyond what the file supplied are black.
    const color& last = picture.pixels[std::size_t{13000} * 13000 / 2];
    EXPECT_EQ(last.red, 0.0f);
    EXPECT_EQ(last.green, 0.0f);
    EXPECT_EQ(last.blue, 0.0f);
  }
}

INSTANTIATE_TEST_SUITE_P(cases, load_huge_claim_test, testing::ValuesIn(huge_claim_cases()));

// Resident memory at each asking of the stop question, which says yes from the second on (the
// first comes with the probe's read of the file's start).
std::vector<std::size_t> resident_at_asking;
bool yes_from_the_second_asking() {
  resident_at_asking.push_back(resident_bytes());
  return resident_at_asking.size() >= 2;
}

// A file of 4.5 MB whose header claims 8192 x 8192 pixels: enough bytes, at the cheapest
// run-length scanline, to fill the whole 768 MiB store, so that the store is faulted in before
// the decoding. A stop asked for then ends the load before the fault-in has gone far, not
// after it.
TEST(load_stop, a_stop_during_the_fault_in_of_a_big_store_ends_it) {
  bytes file = rgbe_header(8192, 8192);
  file.resize(file.size() + (std::size_t{4500} << 10), 0x11);
  const temp_file big(file);
  bmp_float picture;
  resident_at_asking.clear();
  const std::size_t before = resident_bytes();
  set_stop_question(yes_from_the_second_asking);
  const read_outcome outcome = load_picture(picture, big.path());
  set_stop_question(nullptr);
  EXPECT_EQ(outcome.reason, read_reason::interrupted);
  EXPECT_EQ(picture.pixels, nullptr);
  ASSERT_GE(resident_at_asking.size(), 2u);
  // A slice of the store at most was faulted in when the stop was asked for, not all 768 MiB.
  EXPECT_LT(resident_at_asking[1], before + (std::size_t{200} << 20));
}

// Inputs that once broke a reader, kept as files and replayed here under the sanitizers, each
// with the outcome its bytes call for.
struct regression_case {
  const char* file;
  read_reason reason;
  picture_state after;
  // Pixels by their index in the store; all others are black, unless the values are the
  // library's to choose.
  std::vector<std::pair<std::size_t, color>> pixels;
  bool others_black;
};

std::vector<regression_case> regression_cases() {
  const float grey = 128.0f / 255.0f;
  std::vector<std::pair<std::size_t, color>> greys;
  for (std::size_t i = 0; i < 33; ++i) greys.push_back({i, {grey, grey, grey}});
  return {
      // A 24-bit BMP of one row of 170000000 pixels (a float store of 2040000000 bytes, within
      // the limit) followed by 100 bytes of 0x80: 33 whole grey pixels; the one byte left over
      // makes no pixel.
      {"bmp-one-row-170m-pixels.bmp", read_reason::none, {170000000, 1, true, 1.0f, 0.0f}, greys,
       true},
      // The header ends with the format line, the second of the two it needs, so "GAMMA=0\n" is
      // not a header line but the first two flat pixels of a 35000 x 5000 picture:
      // "GAMM" = 71, 65, 77 under exponent 77, and "A=0\n" = 65, 61, 48 under exponent 10.
      {"flat-claims-2gib-gamma-0.hdr",
       read_reason::none,
       {35000, 5000, true, 1.0f, 1.0f},
       {{0, {71.0f * 0x1p-59f, 65.0f * 0x1p-59f, 77.0f * 0x1p-59f}},
        {1, {65.0f * 0x1p-126f, 61.0f * 0x1p-126f, 48.0f * 0x1p-126f}}},
       true},
      // 50000 x 50000 grey pixels (30 GB of floats) over 200 rows of zeros deflated into
      // 9.7 kB: refused by its size before anything is inflated.
      {"png-50000x50000-zero-rows-bomb.png",
       read_reason::size_too_large,
       constructed,
       {},
       true},
      // 40000 x 4000 RGB pixels, within the limit, whose IDAT chunk ends after 3 rows: refused
      // at row 4, the store never written.
      // An 8 x 8 palette PNG whose sPLT chunk claims 1593835523 bytes in a file of 85: skipped
      // as the file goes, not allocated, so the file ends before the pixels.
      {"png-85-bytes-splt-chunk-claims-1593835523-bytes.png",
       read_reason::png_header_cut,
       constructed,
       {},
       true},
      {"png-40000x4000-three-rows.png", read_reason::png_cut, constructed, {}, true},
      // A baseline grey file of 17 x 9 pixels whose frame header now claims 65000 x 2700 (2.1 GB
      // of floats, within the limit): its data ends at the end marker inside the first row.
      {"jpeg-65000x2700-in-433-bytes.jpg", read_reason::jpeg_error, constructed, {}, true},
      // A progressive file of 154 bytes that claims 4105 x 38665 grey pixels, whose first scan
      // holds a code that no table has: libjpeg would fill the whole picture with zero bits.
      {"jpeg-progressive-154-bytes-claims-4105x38665.jpg",
       read_reason::jpeg_error,
       constructed,
       {},
       true},
      // A string attribute of a 368-byte OpenEXR file claims 1627389957 bytes,
      // which the library would allocate and clear before finding the file's end.
      {"exr-string-attribute-claims-1.5gib.exr", read_reason::exr_attribute_too_large,
       constructed, {}, true},
      // A lineOrder attribute with a size field of 129: the library reads one byte of it and
      // then takes the rest for further attributes, among them a string of 2 GB.
      {"exr-lineorder-size-field-129.exr", read_reason::exr_attribute_size_wrong, constructed, {},
       true},
      // A luminance-chroma file 8519686 pixels wide, for which the RGBA interface would allocate
      // 2.2 GB of row buffers on opening.
      {"exr-luminance-chroma-8519686-wide.exr", read_reason::exr_chroma_too_wide, constructed, {},
       true},
      // A grey RLE file claiming 9240581 x 4 pixels in 485 bytes: the library accepts its short
      // chunks and fills the whole window, from a decoding buffer that those chunks never filled,
      // so the values are whatever that memory held (zero in one build, not in another).
      {"exr-rle-window-9240581x4-in-485-bytes.exr",
       read_reason::none,
       {9240581, 4, true, 1.0f, 1.0f},
       {},
       false},
      // 12000 x 12000 colour pixels claimed, two given: cut in the first row read.
      {"pfm-claims-12000x12000-in-44-bytes.pfm", read_reason::pfm_rows_cut, constructed, {}, true},
      // 20000 x 20000 colour pixels claimed (4.8 GB of floats, within the limit), none given:
      // the store is mapped but not touched, and the file ends in the first row.
      {"pfm-claims-4.8gb.pfm", read_reason::pfm_rows_cut, constructed, {}, true},
      // 2 x 2 colour pixels of which the file holds one row and a half.
      {"pfm-cut-in-row-2.pfm", read_reason::pfm_rows_cut, constructed, {}, true},
  };
}

TEST(load, regression_inputs_give_the_outcome_their_bytes_call_for) {
  const auto dir = std::filesystem::path(__FILE__).parent_path() / "regressions";
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
  const std::vector<regression_case> cases = regression_cases();
  // Every kept file has its case here.
  std::vector<std::string> kept;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.is_regular_file()) kept.push_back(entry.path().filename().string());
  }
  std::vector<std::string> named;
  for (const regression_case& c : cases) named.push_back(c.file);
  std::sort(kept.begin(), kept.end());
  std::sort(named.begin(), named.end());
  EXPECT_EQ(kept, named);

  for (const regression_case& c : cases) {
    SCOPED_TRACE(c.file);
    bmp_float picture;
    const read_outcome outcome = load_picture(picture, (dir / c.file).c_str());
    EXPECT_EQ(outcome.reason, c.reason) << read_reason_text(outcome);
    expect_state(picture, c.after);
    if (picture.pixels == nullptr) continue;
    for (const auto& [index, want] : c.pixels) {
      EXPECT_TRUE(same_bits(picture.pixels[index], want)) << "pixel " << index;
    }
    if (!c.others_black) continue;
    // The first pixel past those given, and the last of the store, are black.
    const std::size_t count = static_cast<std::size_t>(picture.width) * picture.height;
    for (const std::size_t index : {c.pixels.size(), count - 1}) {
      EXPECT_TRUE(same_bits(picture.pixels[index], color{0.0f, 0.0f, 0.0f})) << "pixel " << index;
    }
  }
}

}  // namespace
