// The PNG reader on files that libpng writes here from known samples: every colour type at every
// depth, plain and interlaced, gAMA 1.0 against the rest, and refusals (no signature, cut files,
// damaged chunks, a size over the limit, a stop request) that leave the picture as it was.
#include "picture/png_reader.h"

#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "image/zero_filled_store.h"
#include "picture/stop_request.h"
#include "tests/picture/encoded_pictures.h"
#include "tests/picture/held_picture.h"
#include "tests/picture/srgb_model.h"

namespace {

using encoded::bytes;
using encoded::png_picture;

// Samples that differ from pixel to pixel and channel to channel, below 2^depth, with both ends
// of the range among them.
std::vector<std::uint16_t> samples_for(std::size_t count, int depth) {
  const std::uint32_t top = (1u << depth) - 1;
  std::vector<std::uint16_t> out(count);
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < count; ++i) {
    state = state * 1103515245u + 12345u;
    out[i] = static_cast<std::uint16_t>((state >> 8) % (top + 1));
  }
  if (count >= 2) {
    out[0] = 0;
    out[1] = static_cast<std::uint16_t>(top);
  }
  return out;
}

struct png_case {
  const char* name;
  int color_type;
  int depth;
  bool interlaced;
  int gamma;  // gAMA's value, 0 for none
};

void PrintTo(const png_case& c, std::ostream* os) {
  *os << c.name << (c.interlaced ? ", interlaced" : "");
}

// An 11 x 9 picture, so that each of the seven interlace passes has pixels of its own.
constexpr std::uint32_t case_width = 11;
constexpr std::uint32_t case_height = 9;

png_picture picture_for(const png_case& c) {
  png_picture p;
  p.width = case_width;
  p.height = case_height;
  p.color_type = c.color_type;
  p.bit_depth = c.depth;
  p.interlaced = c.interlaced;
  p.gamma = c.gamma;
  const std::size_t count = std::size_t{case_width} * case_height *
                            static_cast<std::size_t>(encoded::png_channels(c.color_type));
  p.samples = samples_for(count, c.depth);
  if (c.color_type == PNG_COLOR_TYPE_PALETTE) {
    for (int i = 0; i < (1 << c.depth); ++i) {
      p.palette.push_back({static_cast<png_byte>(i * 37 % 256), static_cast<png_byte>(255 - i),
                           static_cast<png_byte>(i * 11 % 256)});
    }
  }
  return p;
}

// The colour that pixel i of the picture must read as: the sample scaled to [0, 1] by the top of
// its own depth (which is what expanding 1, 2 and 4-bit grey to 8 bits gives exactly), the
// palette's entry for an index, grey in all three channels, alpha left out.
color expected_colour(const png_picture& p, std::size_t i) {
  const int channels = encoded::png_channels(p.color_type);
  const std::uint16_t* s = p.samples.data() + i * static_cast<std::size_t>(channels);
  double c[3];
  if (p.color_type == PNG_COLOR_TYPE_PALETTE) {
    const png_color& entry = p.palette[s[0]];
    c[0] = entry.red / 255.0;
    c[1] = entry.green / 255.0;
    c[2] = entry.blue / 255.0;
  } else {
    const double top = static_cast<double>((1u << p.bit_depth) - 1);
    const bool grey = channels < 3;
    for (int k = 0; k < 3; ++k) c[k] = s[grey ? 0 : k] / top;
  }
  const bool linear = p.gamma == 100000;
  float out[3];
  for (int k = 0; k < 3; ++k) out[k] = linear ? static_cast<float>(c[k]) : srgb_model(c[k]);
  return {out[0], out[1], out[2]};
}

std::vector<png_case> every_type_and_depth() {
  const struct {
    const char* name;
    int color_type;
    std::vector<int> depths;
  } types[] = {
      {"grey", PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8, 16}},
      {"grey_alpha", PNG_COLOR_TYPE_GRAY_ALPHA, {8, 16}},
      {"rgb", PNG_COLOR_TYPE_RGB, {8, 16}},
      {"rgba", PNG_COLOR_TYPE_RGB_ALPHA, {8, 16}},
      {"palette", PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8}},
  };
  std::vector<png_case> out;
  for (const auto& type : types) {
    for (int depth : type.depths) {
      for (bool interlaced : {false, true})
        out.push_back({type.name, type.color_type, depth, interlaced, 0});
    }
  }
  // gAMA 1.0 takes the samples as linear; any other gAMA (1/2.2 here) is still sRGB.
  out.push_back({"rgb_gamma_1", PNG_COLOR_TYPE_RGB, 8, false, 100000});
  out.push_back({"grey_16_gamma_1", PNG_COLOR_TYPE_GRAY, 16, true, 100000});
  out.push_back({"palette_gamma_1", PNG_COLOR_TYPE_PALETTE, 4, false, 100000});
  out.push_back({"rgba_16_gamma_1", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, 100000});
  out.push_back({"rgb_gamma_one_over_2_2", PNG_COLOR_TYPE_RGB, 8, false, 45455});
  return out;
}

std::string case_name(const testing::TestParamInfo<png_case>& info) {
  return std::string(info.param.name) + "_" + std::to_string(info.param.depth) +
         (info.param.interlaced ? "_interlaced" : "");
}

read_outcome read(bmp_float& picture, const bytes& file) {
  byte_reader reader(file.data(), file.size());
  return read_png(picture, reader);
}

class png_reader_test : public testing::TestWithParam<png_case> {};

TEST_P(png_reader_test, reads_every_sample_as_linear_light) {
  const png_picture p = picture_for(GetParam());
  const bytes file = encoded::write_png(p);
  ASSERT_FALSE(file.empty());
  bmp_float picture;
  const read_outcome outcome = read(picture, file);
  ASSERT_FALSE(outcome.refused()) << read_reason_text(outcome);
  EXPECT_TRUE(outcome.display_encoded);
  EXPECT_FALSE(outcome.says_latlong);
  EXPECT_EQ(outcome.library_message, "");
  ASSERT_NE(picture.pixels, nullptr);
  ASSERT_EQ(picture.width, static_cast<std::int32_t>(p.width));
  ASSERT_EQ(picture.height, static_cast<std::int32_t>(p.height));
  // The reader leaves the tone fields to the loader's caller.
  EXPECT_EQ(picture.gamma, 1.0f);
  EXPECT_EQ(picture.exposure, 0.0f);
  for (std::size_t i = 0; i < std::size_t{p.width} * p.height; ++i) {
    const color want = expected_colour(p, i);
    const color got = picture.pixels[i];
    ASSERT_TRUE(same_bits(got.red, want.red) && same_bits(got.green, want.green) &&
                same_bits(got.blue, want.blue))
        << "pixel " << i << ": " << got.red << " " << got.green << " " << got.blue << ", want "
        << want.red << " " << want.green << " " << want.blue;
  }
}

INSTANTIATE_TEST_SUITE_P(types, png_reader_test, testing::ValuesIn(every_type_and_depth()),
                         case_name);

// A 100 x 100 RGB picture of noise, stored without compression and filters so that every row's
// bytes sit at a known place in the file: after the signature, IHDR (25 bytes), the IDAT chunk's
// length and type, zlib's two header bytes and the stored blocks' five-byte headers, each block
// holding up to 65535 bytes of rows of 301 bytes (a filter byte and 300 samples).
constexpr std::uint32_t noise_side = 100;
constexpr std::size_t noise_row_bytes = 1 + 3 * noise_side;

bytes noise_png() {
  png_picture p;
  p.width = noise_side;
  p.height = noise_side;
  p.samples = samples_for(std::size_t{noise_side} * noise_side * 3, 8);
  bytes file;
  std::vector<bytes> rows = encoded::png_rows(p);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, encoded::png_fail,
                                            encoded::png_quiet);
  png_infop info = png_create_info_struct(png);
  png_set_compression_level(png, 0);
  png_set_filter(png, 0, PNG_FILTER_NONE);
  // One IDAT chunk for all the data.
  png_set_compression_buffer_size(png, 1 << 20);
  const bool written = encoded::png_encode(png, info, p, &rows, &file);
  png_destroy_write_struct(&png, &info);
  return written ? file : bytes();
}

// The file offset at which row y's bytes end in noise_png().
std::size_t noise_row_end(std::size_t y) {
  const std::size_t data = (y + 1) * noise_row_bytes;
  const std::size_t blocks = data / 65535 + 1;
  return 8 + 25 + 8 + 2 + 5 * blocks + data;
}

TEST(png_reader, the_noise_file_is_laid_out_as_the_cut_tests_assume) {
  const bytes file = noise_png();
  // Its IDAT data: zlib's header, stored blocks and the four-byte Adler checksum.
  const std::size_t data = noise_side * noise_row_bytes;
  ASSERT_EQ(file.size(), 8 + 25 + 8 + 2 + 5 * (data / 65535 + 1) + data + 4 + 4 + 12);
  bmp_float picture;
  EXPECT_FALSE(read(picture, file).refused());
}

struct cut_case {
  const char* name;
  std::size_t length;  // bytes kept
  read_reason reason;
  std::int64_t row;  // the row the reason names, for png_cut: counted from 1
};

void PrintTo(const cut_case& c, std::ostream* os) {
  *os << c.name << " (" << c.length << " bytes)";
}

class png_cut_test : public testing::TestWithParam<cut_case> {};

TEST_P(png_cut_test, a_cut_file_is_refused_with_where_it_ends) {
  const bytes whole = noise_png();
  ASSERT_LT(GetParam().length, whole.size());
  const bytes file(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(GetParam().length));
  held_picture held;
  const read_outcome outcome = read(held.picture, file);
  EXPECT_EQ(outcome.reason, GetParam().reason) << read_reason_text(outcome);
  held.expect_unchanged();
  if (GetParam().reason != read_reason::png_cut) return;
  // libpng reads the IDAT data 8192 bytes at a time, so the row at which it finds the end lies
  // up to 8192 bytes (27 rows) before the row that the cut falls in.
  EXPECT_LE(outcome.numbers[0], GetParam().row);
  EXPECT_GE(outcome.numbers[0], GetParam().row - 28);
  EXPECT_EQ(outcome.numbers[1], noise_side);
  EXPECT_EQ(outcome.numbers[2], 0);
  EXPECT_EQ(read_reason_text(outcome).rfind("the file ends in PNG row ", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    cuts, png_cut_test,
    testing::Values(cut_case{"empty", 0, read_reason::png_no_signature, 0},
                    cut_case{"in_the_signature", 7, read_reason::png_no_signature, 0},
                    cut_case{"after_the_signature", 8, read_reason::png_header_cut, 0},
                    cut_case{"in_ihdr", 20, read_reason::png_header_cut, 0},
                    cut_case{"before_idat", 33, read_reason::png_header_cut, 0},
                    cut_case{"in_the_first_row", noise_row_end(0) - 10, read_reason::png_cut, 1},
                    cut_case{"in_row_50", noise_row_end(49) - 1, read_reason::png_cut, 50},
                    cut_case{"in_the_last_row", noise_row_end(99) - 1, read_reason::png_cut, 100},
                    // All rows are there, but not zlib's checksum, which libpng reads with the
                    // last row.
                    cut_case{"after_the_last_row", noise_row_end(99), read_reason::png_cut, 100}));

TEST(png_reader, a_file_that_ends_after_its_pixel_chunk_is_read) {
  // The IDAT chunk whole, IEND missing.
  const bytes whole = noise_png();
  const bytes file(whole.begin(), whole.end() - 12);
  bmp_float picture;
  const read_outcome outcome = read(picture, file);
  EXPECT_FALSE(outcome.refused()) << read_reason_text(outcome);
}

// The CRC of a chunk at offset at (its length field) over its type and data, written after it.
void fix_crc(bytes& file, std::size_t at) {
  const std::size_t length = std::size_t{file[at]} << 24 | std::size_t{file[at + 1]} << 16 |
                             std::size_t{file[at + 2]} << 8 | file[at + 3];
  const uLong crc = crc32(0, file.data() + at + 4, static_cast<uInt>(length + 4));
  for (int k = 0; k < 4; ++k) {
    file[at + 8 + length + static_cast<std::size_t>(k)] =
        static_cast<std::uint8_t>(crc >> (24 - 8 * k));
  }
}

TEST(png_reader, damaged_chunks_are_refused_with_libpngs_message) {
  const bytes whole = noise_png();
  {
    SCOPED_TRACE("IHDR's width changed without its CRC");
    bytes file = whole;
    file[8 + 8 + 3] ^= 1;
    held_picture held;
    const read_outcome outcome = read(held.picture, file);
    EXPECT_EQ(outcome.reason, read_reason::png_header_error);
    EXPECT_NE(outcome.library_message.find("CRC"), std::string::npos) << outcome.library_message;
    held.expect_unchanged();
  }
  {
    SCOPED_TRACE("row 61's filter byte 5, which no filter has");
    bytes file = whole;
    file[noise_row_end(59)] = 5;
    held_picture held;
    const read_outcome outcome = read(held.picture, file);
    EXPECT_EQ(outcome.reason, read_reason::png_error) << read_reason_text(outcome);
    EXPECT_NE(outcome.library_message, "");
    EXPECT_EQ(outcome.numbers, (std::array<std::int64_t, 3>{61, noise_side, 0}));
    held.expect_unchanged();
  }
  {
    // Found only once the last row is in, where zlib checks its own checksum of the data.
    SCOPED_TRACE("a sample of row 60 changed without the checksums");
    bytes file = whole;
    file[noise_row_end(59) + 7] ^= 0x40;
    held_picture held;
    const read_outcome outcome = read(held.picture, file);
    EXPECT_EQ(outcome.reason, read_reason::png_error) << read_reason_text(outcome);
    EXPECT_NE(outcome.library_message, "");
    EXPECT_EQ(outcome.numbers, (std::array<std::int64_t, 3>{100, noise_side, 0}));
    held.expect_unchanged();
  }
  {
    SCOPED_TRACE("a colour type of 5 with a correct CRC");
    bytes file = whole;
    file[8 + 8 + 9] = 5;
    fix_crc(file, 8);
    held_picture held;
    const read_outcome outcome = read(held.picture, file);
    EXPECT_EQ(outcome.reason, read_reason::png_header_error);
    EXPECT_NE(outcome.library_message, "");
    EXPECT_EQ(read_reason_text(outcome),
              "libpng refused the PNG chunks before the pixels: " + outcome.library_message);
    held.expect_unchanged();
  }
}

TEST(png_reader, a_damaged_ancillary_chunk_is_a_warning_and_is_left_out) {
  png_picture p;
  p.samples = {200, 100, 50};
  p.gamma = 100000;
  bytes file = encoded::write_png(p);
  // gAMA follows IHDR: its length field at byte 33, its data at 41; break its CRC.
  ASSERT_EQ(std::string(file.begin() + 37, file.begin() + 41), "gAMA");
  file[41 + 4] ^= 1;
  bmp_float picture;
  // libpng's own handler would print the warning on the standard error.
  testing::internal::CaptureStderr();
  const read_outcome outcome = read(picture, file);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_FALSE(outcome.refused()) << read_reason_text(outcome);
  EXPECT_NE(outcome.library_message.find("CRC"), std::string::npos) << outcome.library_message;
  // Without the gamma the sample is sRGB.
  ASSERT_NE(picture.pixels, nullptr);
  EXPECT_TRUE(same_bits(picture.pixels[0].red, srgb_model(200 / 255.0)));
}

TEST(png_reader, sizes_over_the_limit_are_refused_before_any_pixel_is_read) {
  // An IHDR of 50000 x 50000 grey 1-bit pixels (a float store of 30 GB) before an IDAT of a
  // handful of bytes: refused by the size, not by the missing rows.
  png_picture p;
  p.color_type = PNG_COLOR_TYPE_GRAY;
  p.bit_depth = 1;
  p.samples = {0};
  bytes file = encoded::write_png(p);
  for (std::size_t at : {16u, 20u}) {
    file[at] = 0;
    file[at + 1] = 0;
    file[at + 2] = 50000 >> 8;
    file[at + 3] = 50000 & 0xFF;
  }
  fix_crc(file, 8);
  held_picture held;
  const read_outcome outcome = read(held.picture, file);
  EXPECT_EQ(outcome.reason, read_reason::size_too_large);
  EXPECT_EQ(outcome.numbers, (std::array<std::int64_t, 3>{50000, 50000, 0}));
  held.expect_unchanged();
}

TEST(png_reader, an_ancillary_chunk_is_skipped_not_allocated_at_the_length_it_claims) {
  // The fuzz target's file of 85 bytes: an 8 x 8 palette IHDR, a gAMA chunk whose CRC is wrong,
  // then an sPLT chunk that claims 1593835523 bytes, which libpng would allocate and clear. Read
  // in a child, whose peak resident size must not grow by 64 MB; the file ends inside the chunk.
  const auto path = std::filesystem::path(__FILE__).parent_path() / "regressions" /
                    "png-85-bytes-splt-chunk-claims-1593835523-bytes.png";
  std::ifstream in(path, std::ios::binary);
  const bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_EQ(file.size(), 85u);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    bmp_float picture;
    const read_outcome outcome = read(picture, file);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    if (outcome.reason != read_reason::png_header_cut) _exit(101);
    _exit(after.ru_maxrss - before.ru_maxrss < 64 * 1024 ? 0 : 102);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(png_reader, a_second_read_replaces_the_first_picture) {
  png_picture small;
  small.samples = {255, 255, 255};
  png_picture wide = small;
  wide.width = 2;
  wide.samples = {0, 0, 0, 0, 0, 0};
  bmp_float picture;
  ASSERT_FALSE(read(picture, encoded::write_png(small)).refused());
  ASSERT_FALSE(read(picture, encoded::write_png(wide)).refused());
  EXPECT_EQ(picture.width, 2);
  EXPECT_EQ(picture.pixels[1].blue, 0.0f);
}

int stop_after = 0;
bool stop_at_the_nth_asking() {
  return --stop_after < 0;
}

TEST(png_reader, a_stop_request_between_rows_ends_the_read) {
  const bytes plain = noise_png();
  png_picture p = picture_for({"rgb", PNG_COLOR_TYPE_RGB, 8, true, 0});
  const bytes interlaced = encoded::write_png(p);
  for (const bytes* file : {&plain, &interlaced}) {
    for (int rows : {0, 1, 40}) {
      SCOPED_TRACE(std::to_string(rows) + " rows before the stop");
      stop_after = rows;
      set_stop_question(stop_at_the_nth_asking);
      held_picture held;
      const read_outcome outcome = read(held.picture, *file);
      set_stop_question(nullptr);
      EXPECT_EQ(outcome.reason, read_reason::interrupted);
      held.expect_unchanged();
    }
  }
}

}  // namespace
