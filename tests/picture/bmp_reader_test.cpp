// The BMP reader on files built here: both header layouts, row order and padding, palettes,
// short files, refused sizes with their reasons, a second read into the same image and the
// run-length compression mark.
#include "picture/bmp_reader.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "image/bmp_8.h"
#include "tests/picture/picture_bytes.h"

namespace {

using rgb = std::array<std::uint8_t, 3>;

// A colour for every position that no other position shares.
rgb colour_at(int x, int y) {
  return {static_cast<std::uint8_t>(10 + x * 40 + y), static_cast<std::uint8_t>(200 - y * 30),
          static_cast<std::uint8_t>(x * 7 + y * 3 + 1)};
}

rgb pixel_of(const bmp_8& image, int x, int y) {
  const std::uint8_t* p = image.pixels + (static_cast<std::size_t>(y) * image.width + x) * 4;
  return {p[0], p[1], p[2]};
}

// A 24-bit file whose picture row y holds colour_at(x, y); rows are written bottom first.
bytes file_24(bmp_layout layout, int width, int height) {
  bytes file = bmp_header(layout, width, height, 24, 0);
  put_32(file, 10, static_cast<std::uint32_t>(file.size()));
  std::vector<bytes> rows;
  for (int y = height - 1; y >= 0; --y) {
    bytes row;
    for (int x = 0; x < width; ++x) {
      rgb c = colour_at(x, y);
      row.insert(row.end(), {c[2], c[1], c[0]});
    }
    rows.push_back(row);
  }
  append(file, bmp_rows(rows));
  return file;
}

struct layout_width {
  bmp_layout layout;
  int width;
};

void PrintTo(const layout_width& c, std::ostream* os) {
  *os << (c.layout == bmp_layout::short_header ? "short" : "long") << " header, width " << c.width;
}

std::vector<layout_width> layouts_and_widths() {
  std::vector<layout_width> out;
  for (bmp_layout layout : {bmp_layout::short_header, bmp_layout::long_header}) {
    for (int width = 1; width <= 4; ++width) out.push_back({layout, width});
  }
  return out;
}

std::size_t read(bmp_8& image, const bytes& file) {
  byte_reader reader(file.data(), file.size());
  return read_bmp_from(image, reader);
}

class bmp_24_test : public testing::TestWithParam<layout_width> {};

TEST_P(bmp_24_test, rows_bottom_first_with_filler) {
  const int width = GetParam().width;
  const int height = 3;
  bytes file = file_24(GetParam().layout, width, height);
  bmp_8 image;
  EXPECT_EQ(read(image, file), static_cast<std::size_t>(width * height));
  ASSERT_NE(image.pixels, nullptr);
  EXPECT_EQ(image.width, width);
  EXPECT_EQ(image.height, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      EXPECT_EQ(pixel_of(image, x, y), colour_at(x, y)) << x << "," << y;
  }
}

INSTANTIATE_TEST_SUITE_P(cases, bmp_24_test, testing::ValuesIn(layouts_and_widths()));

// An 8-bit file: a 40-byte info header, the palette at 54 and picture row y holding indices
// index_at(x, y).
std::uint8_t index_at(int x, int y) {
  return static_cast<std::uint8_t>((x * 3 + y * 5) % 9);
}

bytes palette_bytes(int entries) {
  bytes out;
  for (int i = 0; i < entries; ++i) {
    // blue, green, red, and a fourth byte that must not reach the picture's colour
    out.insert(out.end(), {static_cast<std::uint8_t>(i * 3), static_cast<std::uint8_t>(i * 5),
                           static_cast<std::uint8_t>(100 + i), 0x77});
  }
  return out;
}

rgb palette_colour(int i) {
  return {static_cast<std::uint8_t>(100 + i), static_cast<std::uint8_t>(i * 5),
          static_cast<std::uint8_t>(i * 3)};
}

bytes index_rows(int width, int height) {
  std::vector<bytes> rows;
  for (int y = height - 1; y >= 0; --y) {
    bytes row;
    for (int x = 0; x < width; ++x) row.push_back(index_at(x, y));
    rows.push_back(row);
  }
  return bmp_rows(rows);
}

class bmp_8_bit_test : public testing::TestWithParam<int> {};

TEST_P(bmp_8_bit_test, indices_take_palette_colours) {
  const int width = GetParam();
  const int height = 2;
  bytes file = bmp_header(bmp_layout::long_header, width, height, 8, 54 + 256 * 4);
  append(file, palette_bytes(256));
  append(file, index_rows(width, height));
  bmp_8 image;
  read(image, file);
  ASSERT_NE(image.pixels, nullptr);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      EXPECT_EQ(pixel_of(image, x, y), palette_colour(index_at(x, y))) << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(widths, bmp_8_bit_test, testing::Values(1, 2, 3, 4));

TEST(bmp_palette, always_read_from_byte_54) {
  // A short info header puts the file's palette at 26; the reader still starts at 54, so
  // entry 0 is what the file holds from 54 on.
  bytes file = bmp_header(bmp_layout::short_header, 1, 1, 8, 0);
  append(file, bytes(28, 0));  // bytes 26 to 53
  append(file, palette_bytes(256));
  put_32(file, 10, static_cast<std::uint32_t>(file.size()));
  append(file, bytes{5, 0, 0, 0});
  bmp_8 image;
  read(image, file);
  ASSERT_NE(image.pixels, nullptr);
  EXPECT_EQ(pixel_of(image, 0, 0), palette_colour(5));
}

TEST(bmp_palette, short_palette_is_completed_by_the_following_bytes_then_black) {
  // Two palette entries, then the pixel data: entries 2 and up come from the pixel bytes, and
  // entries past the end of the file are black.
  bytes file = bmp_header(bmp_layout::long_header, 4, 1, 8, 54 + 8);
  append(file, palette_bytes(2));
  append(file, bytes{1, 2, 3, 200});
  bmp_8 image;
  read(image, file);
  ASSERT_NE(image.pixels, nullptr);
  EXPECT_EQ(pixel_of(image, 0, 0), palette_colour(1));
  // Entry 2 is the bytes 1, 2, 3, 200 read as blue, green, red and the skipped byte.
  EXPECT_EQ(pixel_of(image, 1, 0), (rgb{3, 2, 1}));
  EXPECT_EQ(pixel_of(image, 2, 0), (rgb{0, 0, 0}));
  EXPECT_EQ(pixel_of(image, 3, 0), (rgb{0, 0, 0}));
}

TEST(bmp_short_file, keeps_the_rows_read_and_leaves_the_rest_black) {
  const int width = 3;
  const int height = 3;
  bytes file = file_24(bmp_layout::long_header, width, height);
  // The first file row (picture row 2) whole with its filler, then one pixel and a half.
  file.resize(54 + 12 + 3 + 2);
  bmp_8 image;
  EXPECT_EQ(read(image, file), 4u);
  ASSERT_NE(image.pixels, nullptr);
  for (int x = 0; x < width; ++x) EXPECT_EQ(pixel_of(image, x, 2), colour_at(x, 2));
  EXPECT_EQ(pixel_of(image, 0, 1), colour_at(0, 1));
  EXPECT_EQ(pixel_of(image, 1, 1), (rgb{0, 0, 0}));
  EXPECT_EQ(pixel_of(image, 2, 1), (rgb{0, 0, 0}));
  for (int x = 0; x < width; ++x) EXPECT_EQ(pixel_of(image, x, 0), (rgb{0, 0, 0}));
}

TEST(bmp_short_file, pixel_data_offset_past_the_end_gives_a_black_picture) {
  bytes file = bmp_header(bmp_layout::long_header, 2, 2, 24, 100000);
  bmp_8 image;
  read(image, file);
  ASSERT_NE(image.pixels, nullptr);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 2; ++x) EXPECT_EQ(pixel_of(image, x, y), (rgb{0, 0, 0}));
  }
}

struct refused_case {
  const char* name;
  bytes file;
  std::int32_t width;  // what the object holds afterwards
  std::int32_t height;
  read_reason reason;
};

void PrintTo(const refused_case& c, std::ostream* os) {
  *os << c.name;
}

bytes header_only(bmp_layout layout, std::int32_t width, std::int32_t height, std::uint32_t bits) {
  bytes file = bmp_header(layout, width, height, bits, 54);
  file.resize(std::max<std::size_t>(file.size(), 30) + 64, 0x33);
  return file;
}

std::vector<refused_case> refused_cases() {
  bytes not_bm = file_24(bmp_layout::long_header, 2, 2);
  not_bm[1] = 'A';
  bytes short_file = file_24(bmp_layout::long_header, 2, 2);
  short_file.resize(29);
  return {
      {"signature other than BM", not_bm, 0, 0, read_reason::bmp_no_signature},
      {"fewer than 30 bytes", short_file, 0, 0, read_reason::bmp_header_cut},
      {"16 bits per pixel", header_only(bmp_layout::long_header, 2, 2, 16), 2, 2,
       read_reason::bmp_depth},
      {"32 bits per pixel", header_only(bmp_layout::long_header, 2, 2, 32), 2, 2,
       read_reason::bmp_depth},
      {"short header, 1 bit per pixel", header_only(bmp_layout::short_header, 2, 2, 1), 2, 2,
       read_reason::bmp_depth},
      {"rows stored top first", header_only(bmp_layout::long_header, 2, -2, 24), 2, -2,
       read_reason::bmp_rows_top_first},
      {"zero width", header_only(bmp_layout::long_header, 0, 2, 24), 0, 2,
       read_reason::size_not_positive},
      {"negative width", header_only(bmp_layout::long_header, -5, 2, 8), -5, 2,
       read_reason::size_not_positive},
      {"2^31 pixels", header_only(bmp_layout::long_header, 65536, 32768, 24), 65536, 32768,
       read_reason::size_too_large},
      {"short header at its largest", header_only(bmp_layout::short_header, 65535, 65535, 8), 65535,
       65535, read_reason::size_too_large},
  };
}

class bmp_refused_test : public testing::TestWithParam<refused_case> {};

TEST_P(bmp_refused_test, leaves_pixels_null) {
  bmp_8 image;
  read(image, GetParam().file);
  EXPECT_EQ(image.pixels, nullptr);
  EXPECT_EQ(image.width, GetParam().width);
  EXPECT_EQ(image.height, GetParam().height);
}

TEST_P(bmp_refused_test, gives_its_reason) {
  bmp_8 image;
  read_outcome outcome;
  byte_reader reader(GetParam().file.data(), GetParam().file.size());
  EXPECT_EQ(read_bmp_from(image, reader, &outcome), 0u);
  EXPECT_EQ(outcome.reason, GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(cases, bmp_refused_test, testing::ValuesIn(refused_cases()));

// A second read into the same image: the store of the first picture never stays under the size
// of the second file. A file that cannot be opened changes nothing.
TEST(bmp_second_read, leaves_no_old_store_under_a_new_size) {
  temp_file first(file_24(bmp_layout::long_header, 2, 1));
  temp_file other_depth(header_only(bmp_layout::long_header, 1000, 1000, 16));
  temp_file cut(bytes{'B', 'M', 1, 2, 3});
  temp_file second(file_24(bmp_layout::short_header, 3, 2));

  bmp_8 image(first.path());
  ASSERT_NE(image.pixels, nullptr);
  image.read_bmp("/nonexistent/glowpeek/picture.bmp");
  ASSERT_NE(image.pixels, nullptr);
  EXPECT_EQ(image.width, 2);
  EXPECT_EQ(pixel_of(image, 1, 0), colour_at(1, 0));

  // The depth is refused after the size was taken: the size is the file's, with no store.
  image.read_bmp(other_depth.path());
  EXPECT_EQ(image.pixels, nullptr);
  EXPECT_EQ(image.width, 1000);
  EXPECT_EQ(image.height, 1000);
  const color far = *image.sample(998.5f, 998.5f);
  EXPECT_EQ(far.red, 0.0f);

  // A file cut inside its header leaves the size alone, and no store either.
  image.read_bmp(first.path());
  ASSERT_NE(image.pixels, nullptr);
  image.read_bmp(cut.path());
  EXPECT_EQ(image.pixels, nullptr);
  EXPECT_EQ(image.width, 2);
  EXPECT_EQ(image.height, 1);

  image.read_bmp(second.path());
  ASSERT_NE(image.pixels, nullptr);
  EXPECT_EQ(image.width, 3);
  EXPECT_EQ(image.height, 2);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) EXPECT_EQ(pixel_of(image, x, y), colour_at(x, y)) << x << "," << y;
  }
}

// The long header's compression field (bytes 30 to 33) marks run-length files (1 for 8-bit, 2
// for 4-bit pictures); their pixel bytes are still read as plain indices. The short header has
// no such field: what lies at 30 there is not looked at.
struct compression_case {
  const char* name;
  bmp_layout layout;
  std::uint32_t compression;
  bool marked;
};

void PrintTo(const compression_case& c, std::ostream* os) {
  *os << c.name;
}

class bmp_compression_test : public testing::TestWithParam<compression_case> {};

TEST_P(bmp_compression_test, run_length_mark_is_told_and_the_indices_read) {
  const compression_case& c = GetParam();
  bytes file = bmp_header(c.layout, 3, 1, 8, 54 + 1024);
  // The short header ends at 26; the bytes up to the palette at 54 are filler.
  file.resize(54, 0);
  put_32(file, 30, c.compression);
  append(file, palette_bytes(256));
  // RLE8 bytes for "two of index 4, then the end of the picture", read as four indices.
  append(file, bytes{2, 4, 0, 1});
  bmp_8 image;
  read_outcome outcome;
  byte_reader reader(file.data(), file.size());
  read_bmp_from(image, reader, &outcome);
  EXPECT_FALSE(outcome.refused());
  EXPECT_EQ(outcome.run_length_bmp, c.marked);
  ASSERT_NE(image.pixels, nullptr);
  EXPECT_EQ(pixel_of(image, 0, 0), palette_colour(2));
  EXPECT_EQ(pixel_of(image, 1, 0), palette_colour(4));
  EXPECT_EQ(pixel_of(image, 2, 0), palette_colour(0));
}

INSTANTIATE_TEST_SUITE_P(cases, bmp_compression_test,
                         testing::ValuesIn(std::vector<compression_case>{
                             {"uncompressed", bmp_layout::long_header, 0, false},
                             {"RLE8", bmp_layout::long_header, 1, true},
                             {"RLE4", bmp_layout::long_header, 2, true},
                             {"bit fields", bmp_layout::long_header, 3, false},
                             {"short header, 1 at byte 30", bmp_layout::short_header, 1, false},
                         }));

TEST(bmp_compression, header_block_alone_is_not_marked) {
  // 30 bytes: the header block holds the size, but the compression field is not in the file.
  bytes file = bmp_header(bmp_layout::long_header, 1, 1, 24, 54);
  put_32(file, 30, 1);
  file.resize(30);
  bmp_8 image;
  read_outcome outcome;
  byte_reader reader(file.data(), file.size());
  read_bmp_from(image, reader, &outcome);
  EXPECT_FALSE(outcome.run_length_bmp);
  EXPECT_NE(image.pixels, nullptr);
}

TEST(bmp_8_from_file_name, reads_the_file_or_stays_empty) {
  temp_file file(file_24(bmp_layout::long_header, 2, 2));
  bmp_8 image(file.path());
  ASSERT_NE(image.pixels, nullptr);
  EXPECT_EQ(pixel_of(image, 1, 0), colour_at(1, 0));

  bmp_8 missing("/nonexistent/glowpeek/picture.bmp");
  EXPECT_EQ(missing.pixels, nullptr);
  EXPECT_EQ(missing.width, 0);
  EXPECT_EQ(missing.height, 0);
}

TEST(bmp_8_from_file_name, pixel_data_beyond_the_first_buffer) {
  // The pixel data starts far behind the header, so the reader seeks outside its buffer.
  bytes file = bmp_header(bmp_layout::long_header, 2, 1, 24, 0);
  std::uint32_t offset = static_cast<std::uint32_t>(byte_reader::capacity) + 12345;
  put_32(file, 10, offset);
  file.resize(offset, 0x99);
  append(file, bytes{1, 2, 3, 4, 5, 6, 0, 0});
  temp_file on_disk(file);
  bmp_8 image(on_disk.path());
  ASSERT_NE(image.pixels, nullptr);
  EXPECT_EQ(pixel_of(image, 0, 0), (rgb{3, 2, 1}));
  EXPECT_EQ(pixel_of(image, 1, 0), (rgb{6, 5, 4}));
}

}  // namespace
