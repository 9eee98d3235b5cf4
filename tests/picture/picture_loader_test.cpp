// load on files written to disk: the format probe, each outcome, the tone pass, files that
// claim huge pictures, and the kept regression inputs.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "image/bmp_float.h"
#include "picture/rgbe_reader.h"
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
      {"BMP whose float store would pass 2^31 bytes",
       bmp_header(bmp_layout::long_header, 20000, 10000, 24, 54), constructed},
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
      {"store would pass 2^31 bytes",
       rgbe_file("", 30000, 30000, bytes(40, 1)),
       {30000, 30000, false, 1.0f, 1.0f}},
      // 12 * 178956970 = 2147483640 bytes is the largest float store below 2^31.
      {"float store just below 2^31 bytes",
       rgbe_file("", 1, 178956970, bytes(40, 1)),
       {178956970, 1, true, 1.0f, 1.0f}},
      {"float store one pixel past 2^31 bytes",
       rgbe_file("", 1, 178956971, bytes(40, 1)),
       {178956971, 1, false, 1.0f, 1.0f}},
      {"BMP whose byte store fits but whose float store does not",
       bmp_header(bmp_layout::long_header, 178956971, 1, 24, 54), constructed},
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
  color decoded;
  rgbe_to_color(77, 201, 3, 131, decoded);
  const double gamma = static_cast<double>(0.45f);
  EXPECT_EQ(picture.pixels[0].red, static_cast<float>(std::pow(double{decoded.red}, gamma)));
  EXPECT_EQ(picture.pixels[0].green, static_cast<float>(std::pow(double{decoded.green}, gamma)));
  EXPECT_EQ(picture.pixels[0].blue, static_cast<float>(std::pow(double{decoded.blue}, gamma)));
}

// load skips the tone pass when gamma and exposure are both 1; that must change no bit of any
// value the decoder can produce.
TEST(load, skipping_the_neutral_tone_pass_is_exact) {
  for (int e = 0; e < 256; ++e) {
    for (int m = 0; m < 256; ++m) {
      color c;
      rgbe_to_color(static_cast<std::uint8_t>(m), 0, 0, static_cast<std::uint8_t>(e), c);
      float toned = static_cast<float>(std::pow(static_cast<double>(c.red * 1.0f), 1.0));
      ASSERT_EQ(std::bit_cast<std::uint32_t>(toned), std::bit_cast<std::uint32_t>(c.red))
          << "e " << e << " m " << m;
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
    color want;
    rgbe_to_color(all[i][0], all[i][1], all[i][2], all[i][3], want);
    const color& got = picture.pixels[i];
    ASSERT_TRUE(got.red == want.red && got.green == want.green && got.blue == want.blue)
        << "pixel " << i;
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

// Each file is a few hundred bytes at most but claims a picture of close to 2 GiB: reading it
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

// Inputs that once broke a reader, kept as files and replayed here under the sanitizers.
TEST(load, regression_inputs_load_cleanly) {
  const auto dir = std::filesystem::path(__FILE__).parent_path() / "regressions";
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
  int replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    SCOPED_TRACE(entry.path().string());
    bmp_float picture;
    picture.load(entry.path().c_str());
    if (picture.pixels != nullptr) {
      EXPECT_GT(picture.width, 0);
      EXPECT_GT(picture.height, 0);
      EXPECT_LE(std::int64_t{picture.width} * picture.height * 12, std::int64_t{INT32_MAX});
    }
    ++replayed;
  }
  EXPECT_GT(replayed, 0);
}

}  // namespace
