// The JPEG reader on files that libjpeg writes here: grey, colour and progressive pictures against
// libjpeg's own decoding of the same bytes through sRGB's formula, a flat colour against its own
// bytes, CMYK and YCCK refused, cut and damaged files, a size over the limit, too many scans, a
// stop request, and the XMP panorama tag.
#include "picture/jpeg_reader.h"

#include <jerror.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "image/worker_pool.h"
#include "image/zero_filled_store.h"
#include "picture/stop_request.h"
#include "tests/picture/encoded_pictures.h"
#include "tests/picture/held_picture.h"
#include "tests/picture/srgb_model.h"

namespace {

using encoded::bytes;
using encoded::jpeg_picture;

// Smooth gradients with some noise, so that every block has detail of its own.
jpeg_picture picture_of(int components, J_COLOR_SPACE space, std::uint32_t width,
                        std::uint32_t height) {
  jpeg_picture p;
  p.width = width;
  p.height = height;
  p.components = components;
  p.in_space = space;
  // The fixed seed makes the noise, and so the encoded bytes, the same on every run; rows and
  // offsets worked out from one run hold in the next.
  std::uint32_t state = 99;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      for (int k = 0; k < components; ++k) {
        // Unsigned arithmetic wraps at 2^32 by definition, so the product may overflow freely.
        state = state * 1103515245u + 12345u;
        // Component k climbs by 7 * (k + 1) a row (7, 14, 21), which keeps the channels apart, and
        // the top five bits of state add 0 to 31. The first sample has x and y at 0 and state
        // 1873839200, so it is the noise alone: 1873839200 >> 27 = 13.
        const std::uint32_t v =
            (x * 255 / width + y * 7 * static_cast<std::uint32_t>(k + 1) + (state >> 27)) % 256;
        p.samples.push_back(static_cast<std::uint8_t>(v));
      }
    }
  }
  return p;
}

// Gives gtest the suffix for a case's test name. A suffix must be unique within its table and hold
// nothing but letters, digits and underscores, so the name fields below keep to those.
template <typename case_type>
std::string named(const testing::TestParamInfo<case_type>& param) {
  return param.param.name;
}

// A small pixels_per_band makes the reader cross band boundaries even on these small pictures;
// left out, it is the reader's own default.
read_outcome read(bmp_float& picture, const bytes& file,
                  std::int64_t pixels_per_band = jpeg_pixels_per_band) {
  byte_reader reader(file.data(), file.size());
  return read_jpeg(picture, reader, pixels_per_band);
}

// components and in_space have to agree, since picture_of pushes that many samples for each pixel:
// 1 with JCS_GRAYSCALE, 3 with JCS_RGB.
struct decode_case {
  const char* name;
  int components;
  J_COLOR_SPACE in_space;
  J_COLOR_SPACE stored_space;
  bool progressive;
  std::uint32_t width;
  std::uint32_t height;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of
// decode_case; without it a failure would show the struct as raw bytes.
void PrintTo(const decode_case& c, std::ostream* os) {
  *os << c.name;
}

// The reader's picture of file, band by band, against libjpeg's own samples through sRGB's
// formula.
void expect_libjpegs_own_through_srgb(const decode_case& c, const bytes& file,
                                      const encoded::jpeg_samples& model,
                                      std::int64_t pixels_per_band) {
  bmp_float picture;
  const read_outcome outcome = read(picture, file, pixels_per_band);
  // A failed ASSERT returns from this helper alone: the caller goes on with its next band size and
  // thread count, and the trace it sets names the pair that failed.
  ASSERT_FALSE(outcome.refused()) << read_reason_text(outcome);
  EXPECT_TRUE(outcome.display_encoded);
  EXPECT_FALSE(outcome.says_latlong);
  EXPECT_EQ(outcome.library_message, "");
  ASSERT_NE(picture.pixels, nullptr);
  ASSERT_EQ(picture.width, static_cast<std::int32_t>(c.width));
  ASSERT_EQ(picture.height, static_cast<std::int32_t>(c.height));
  EXPECT_EQ(picture.gamma, 1.0f);
  EXPECT_EQ(picture.exposure, 0.0f);
  for (std::size_t i = 0; i < std::size_t{c.width} * c.height; ++i) {
    // The model's samples are interleaved without row padding, so pixel i starts at i *
    // components: pixel 10 at byte 30 in colour, at byte 10 in grey.
    const std::uint8_t* s = model.samples.data() + i * static_cast<std::size_t>(model.components);
    const bool grey = model.components == 1;
    // A grey sample stands for all three channels. Reading s[1] and s[2] there would take the
    // neighbouring pixels and run past the end at the last one.
    const float want[3] = {srgb_model(s[0] / 255.0), srgb_model(s[grey ? 0 : 1] / 255.0),
                           srgb_model(s[grey ? 0 : 2] / 255.0)};
    const color got = picture.pixels[i];
    // One assertion for the whole pixel stops at the first mismatch and prints its three channels
    // together, instead of a message for each sample of the picture.
    ASSERT_TRUE(same_bits(got.red, want[0]) && same_bits(got.green, want[1]) &&
                same_bits(got.blue, want[2]))
        << "pixel " << i << ": " << got.red << " " << got.green << " " << got.blue;
  }
}

class jpeg_decode_test : public testing::TestWithParam<decode_case> {
 protected:
  // The worker count outlives the test that set it. gtest runs TearDown even after a fatal
  // assertion has ended the test body early, so the count set in the loop does not carry over to
  // the next test.
  void TearDown() override { set_worker_count(0); }
};

// Every picture whole in one band, in bands of one row, of three, and of seven and a bit (the
// last band shorter), each band's rows converted on 1 to 15 threads.
TEST_P(jpeg_decode_test, samples_are_libjpegs_own_through_srgb) {
  const decode_case& c = GetParam();
  jpeg_picture p = picture_of(c.components, c.in_space, c.width, c.height);
  p.progressive = c.progressive;
  p.stored_space = c.stored_space;
  const bytes file = encoded::write_jpeg(p);
  ASSERT_FALSE(file.empty());
  // The yardstick is a decoding of the file and not p.samples, because JPEG is lossy. It is made
  // once and serves all 20 pairs of band size and thread count, so neither may change a single
  // sample.
  const encoded::jpeg_samples model = encoded::decode_jpeg(file);
  // The helper steps through the model by the case's width and the model's component count, so a
  // wrong value here would compare the wrong pixels.
  ASSERT_EQ(model.width, c.width);
  ASSERT_EQ(model.components, c.components == 1 ? 1 : 3);

  // For the 45-wide case the bands are the default, 1, 135 and 320 pixels. 1 is less than a row,
  // and 320 is seven rows of 45 and 5 pixels over, so neither ends where a row does.
  for (const std::int64_t band : {jpeg_pixels_per_band, std::int64_t{1}, std::int64_t{3} * c.width,
                                  std::int64_t{7} * c.width + 5}) {
    // A band of one or three rows has fewer rows than 7 or 15 threads, so this also covers threads
    // that find no row left for them.
    for (const std::size_t threads : {1, 2, 3, 7, 15}) {
      SCOPED_TRACE(testing::Message()
                   << "bands of " << band << " pixels, " << threads << " threads");
      set_worker_count(threads);
      expect_libjpegs_own_through_srgb(c, file, model, band);
    }
  }
}

// Sizes such as 37 x 21 are no multiple of the 8 x 8 block, so the last blocks of a row and column
// reach past the picture (37 is four blocks and 5 samples); 16 x 16 fits exactly.
INSTANTIATE_TEST_SUITE_P(
    kinds, jpeg_decode_test,
    testing::Values(decode_case{"grey", 1, JCS_GRAYSCALE, JCS_UNKNOWN, false, 37, 21},
                    decode_case{"colour", 3, JCS_RGB, JCS_UNKNOWN, false, 45, 29},
                    decode_case{"colour_stored_as_rgb", 3, JCS_RGB, JCS_RGB, false, 16, 16},
                    decode_case{"progressive_grey", 1, JCS_GRAYSCALE, JCS_UNKNOWN, true, 23, 40},
                    decode_case{"progressive_colour", 3, JCS_RGB, JCS_UNKNOWN, true, 50, 33}),
    named<decode_case>);

TEST(jpeg_reader, a_flat_colour_reads_as_its_own_bytes_through_srgb) {
  // A flat block has only its DC coefficient, which quality 100 quantises by 1: libjpeg's
  // colour conversion to YCbCr and back and the transform's rounding move a sample by at most
  // 2 levels, so each channel lies between sRGB's decoding of its byte minus and plus 2.
  const std::uint8_t rgb[3] = {200, 100, 30};
  // Components and colour space are not set here, so the struct's defaults must describe
  // three-sample RGB pixels for the inserts below to fit.
  jpeg_picture p;
  p.width = 24;
  p.height = 16;
  p.quality = 100;
  for (std::size_t i = 0; i < std::size_t{p.width} * p.height; ++i) {
    p.samples.insert(p.samples.end(), rgb, rgb + 3);
  }
  bmp_float picture;
  const read_outcome outcome = read(picture, encoded::write_jpeg(p));
  ASSERT_FALSE(outcome.refused()) << read_reason_text(outcome);
  for (std::size_t i = 0; i < std::size_t{p.width} * p.height; ++i) {
    const float got[3] = {picture.pixels[i].red, picture.pixels[i].green, picture.pixels[i].blue};
    for (int k = 0; k < 3; ++k) {
      // sRGB's curve rises throughout, so bounds on the byte become bounds on the decoded value:
      // red, 200, must lie between the decodings of 198 and 202. The three bytes are far enough
      // from 0 and 255 that no bound leaves the byte range (28 is the lowest).
      ASSERT_GE(got[k], srgb_model((rgb[k] - 2) / 255.0)) << "pixel " << i << " channel " << k;
      ASSERT_LE(got[k], srgb_model((rgb[k] + 2) / 255.0)) << "pixel " << i << " channel " << k;
    }
  }
}

TEST(jpeg_reader, cmyk_and_ycck_are_refused_with_their_reason) {
  jpeg_picture cmyk = picture_of(4, JCS_CMYK, 16, 8);
  jpeg_picture ycck = cmyk;
  // Both files come from the same samples and differ in the stored colour space alone, so the two
  // reasons can come from nothing but what the file declares.
  ycck.stored_space = JCS_YCCK;
  for (const auto& [name, p, reason, text] :
       {std::tuple{"cmyk", cmyk, read_reason::jpeg_cmyk,
                   "CMYK JPEG (4 components); only grey and colour are read"},
        std::tuple{"ycck", ycck, read_reason::jpeg_ycck,
                   "YCCK JPEG (4 components); only grey and colour are read"}}) {
    SCOPED_TRACE(name);
    held_picture held;
    const read_outcome outcome = read(held.picture, encoded::write_jpeg(p));
    EXPECT_EQ(outcome.reason, reason);
    EXPECT_EQ(read_reason_text(outcome), text);
    held.expect_unchanged();
  }
}

// The offset of the first marker code (the byte after 0xFF) in file, or 0.
std::size_t find_marker(const bytes& file, std::uint8_t code) {
  // Starting at 2 skips the start-of-image marker. A hit is therefore at least 3, which leaves 0
  // free to mean that nothing was found; a file of fewer than three bytes gives 0 as well.
  for (std::size_t i = 2; i + 1 < file.size(); ++i) {
    if (file[i] == 0xFF && file[i + 1] == code) return i + 1;
  }
  return 0;
}

// The row (counted from 1) at which libjpeg, reading file through its own memory source, first
// warns of anything but the end of the file (which that source notes as it adds an end marker):
// its entropy decoder ran out of data there and filled the row with zero bits. 0 without one.
struct warning_row {
  // Must stay the first member: libjpeg hands the callbacks a pointer to the manager, and they
  // cast it back to the whole struct.
  jpeg_error_mgr manager;
  std::jmp_buf back;
  // The callbacks receive the common part of the libjpeg object, which has no output_scanline;
  // this pointer gives them the decompressor.
  j_decompress_ptr cinfo = nullptr;
  std::int64_t row = 0;
};

// libjpeg passes a negative level for a warning and 0 or more for trace messages. output_scanline
// counts the rows already delivered, so the row being asked for is one more: after 32 rows the
// answer is 33. A row once noted is kept, so later warnings do not move it.
void note_warning(j_common_ptr cinfo, int level) {
  auto* w = reinterpret_cast<warning_row*>(cinfo->err);
  if (level < 0 && cinfo->err->msg_code != JWRN_JPEG_EOF && w->row == 0)
    w->row = static_cast<std::int64_t>(w->cinfo->output_scanline) + 1;
}

// libjpeg's error_exit must not return to its caller. The jump lands at setjmp in
// first_warning_row, which then cleans up and returns whatever row was noted before the error.
[[noreturn]] void warning_row_fail(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<warning_row*>(cinfo->err)->back, 1);
}

std::int64_t first_warning_row(const bytes& file) {
  jpeg_decompress_struct cinfo;
  warning_row w;
  w.cinfo = &cinfo;
  cinfo.err = jpeg_std_error(&w.manager);
  w.manager.emit_message = note_warning;
  w.manager.error_exit = warning_row_fail;
  // Holds one row of at most 64 RGB pixels, so wider files must not be passed in. It is built
  // before setjmp, so a jump back does not skip its destructor.
  std::vector<std::uint8_t> row(64 * 3);
  if (setjmp(w.back) == 0) {
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    // Stops at the first warning, as the answer is settled then. The decoding may thus end half
    // way, which jpeg_destroy_decompress allows without a call to jpeg_finish_decompress.
    while (cinfo.output_scanline < cinfo.output_height && w.row == 0) {
      JSAMPROW rows = row.data();
      jpeg_read_scanlines(&cinfo, &rows, 1);
    }
  }
  jpeg_destroy_decompress(&cinfo);
  return w.row;
}

struct cut_case {
  const char* name;
  bool progressive;
  int keep;  // -1 keeps up to the first scan's marker, 0 half of the scan data, 1 all but EOI
  // none stands for a cut that the reader must accept.
  read_reason reason;
};

void PrintTo(const cut_case& c, std::ostream* os) {
  *os << c.name;
}

class jpeg_cut_test : public testing::TestWithParam<cut_case> {};

TEST_P(jpeg_cut_test, a_cut_file_is_refused_with_where_it_ends) {
  const cut_case& c = GetParam();
  jpeg_picture p = picture_of(3, JCS_RGB, 64, 64);
  p.progressive = c.progressive;
  const bytes whole = encoded::write_jpeg(p);
  const std::size_t scan = find_marker(whole, 0xDA);
  ASSERT_NE(scan, 0u);
  // scan is the offset of the marker's code byte, so the shortest cut still ends in the marker's
  // 0xFF. The middle cut lies halfway between there and the end: with scan at 600 in a file of
  // 5000 bytes it keeps 2800. The longest drops the two bytes of the end marker.
  const std::size_t length = c.keep < 0    ? scan
                             : c.keep == 0 ? (scan + whole.size()) / 2
                                           : whole.size() - 2;
  const bytes file(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
  held_picture held;
  const read_outcome outcome = read(held.picture, file);
  if (c.reason == read_reason::none) {
    // Without the end marker of a baseline file every row is there all the same.
    EXPECT_FALSE(outcome.refused()) << read_reason_text(outcome);
    EXPECT_EQ(first_warning_row(file), 0);
    return;
  }
  EXPECT_EQ(outcome.reason, c.reason) << read_reason_text(outcome);
  held.expect_unchanged();
  // The row numbers checked below belong to jpeg_cut; a file that ends before its scan has no row
  // to report.
  if (c.reason != read_reason::jpeg_cut) return;
  EXPECT_EQ(outcome.numbers[1], 64);
  // The row where libjpeg itself finds the data missing; a progressive file's scans are all
  // gathered before the first row.
  const std::int64_t row = c.progressive ? 1 : first_warning_row(file);
  EXPECT_EQ(outcome.numbers[0], row);
  // Makes sure the cut fell past the first row. Otherwise a reader that reported 1 for every file
  // would pass, and a 0 from first_warning_row would go unnoticed.
  if (!c.progressive) {
    EXPECT_GT(row, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    cuts, jpeg_cut_test,
    testing::Values(cut_case{"baseline_before_the_scan", false, -1, read_reason::jpeg_header_cut},
                    cut_case{"baseline_in_the_scan", false, 0, read_reason::jpeg_cut},
                    cut_case{"baseline_without_its_end", false, 1, read_reason::none},
                    cut_case{"progressive_in_the_scans", true, 0, read_reason::jpeg_cut},
                    // Its later scans might be what is missing.
                    cut_case{"progressive_without_its_end", true, 1, read_reason::jpeg_cut}),
    named<cut_case>);

TEST(jpeg_reader, files_libjpeg_refuses_come_with_its_message) {
  {
    SCOPED_TRACE("not a JPEG file");
    // A JPEG file begins with 0xFF 0xD8, so libjpeg refuses this one at its first two bytes.
    const bytes file = {0x42, 0x4D, 0, 0, 0, 0};
    held_picture held;
    const read_outcome outcome = read(held.picture, file);
    EXPECT_EQ(outcome.reason, read_reason::jpeg_header_error);
    // The wording is libjpeg's own, so the test asks that there is a message and that the reason
    // text carries it, not what it says.
    EXPECT_NE(outcome.library_message, "");
    EXPECT_EQ(read_reason_text(outcome),
              "libjpeg refused the JPEG markers before the first scan: " + outcome.library_message);
    held.expect_unchanged();
  }
  {
    SCOPED_TRACE("a start-of-frame of 0 rows");
    bytes file = encoded::write_jpeg(picture_of(1, JCS_GRAYSCALE, 8, 8));
    const std::size_t frame = find_marker(file, 0xC0);
    ASSERT_NE(frame, 0u);
    // Counted from the 0xC0 byte, the segment length is at +1 and +2, the sample precision at +3
    // and the height, high byte first, at +4 and +5.
    file[frame + 4] = 0;
    file[frame + 5] = 0;
    held_picture held;
    const read_outcome outcome = read(held.picture, file);
    EXPECT_EQ(outcome.reason, read_reason::jpeg_header_error);
    EXPECT_NE(outcome.library_message, "");
    held.expect_unchanged();
  }
  {
    // An end marker inside the entropy-coded data: libjpeg would fill the rest with zero bits.
    SCOPED_TRACE("an end marker inside the data");
    bytes file = encoded::write_jpeg(picture_of(3, JCS_RGB, 64, 64));
    const std::size_t scan = find_marker(file, 0xDA);
    const std::size_t middle = (scan + file.size()) / 2;
    file[middle] = 0xFF;
    file[middle + 1] = 0xD9;
    held_picture held;
    const read_outcome outcome = read(held.picture, file);
    // Bytes still follow the planted marker, so the file has not run out: the reason is jpeg_error
    // with libjpeg's message, not jpeg_cut.
    EXPECT_EQ(outcome.reason, read_reason::jpeg_error) << read_reason_text(outcome);
    EXPECT_NE(outcome.library_message, "");
    const std::int64_t row = first_warning_row(file);
    // The marker must lie past the first rows, so that the row in the outcome shows how far
    // decoding came.
    EXPECT_GT(row, 1);
    EXPECT_EQ(outcome.numbers, (std::array<std::int64_t, 3>{row, 64, 0}));
    held.expect_unchanged();
  }
}

TEST(jpeg_reader, stray_bytes_between_markers_are_a_warning) {
  // Three bytes before the start-of-scan marker: libjpeg skips them and says so.
  bytes file = encoded::write_jpeg(picture_of(3, JCS_RGB, 16, 16));
  const std::size_t scan = find_marker(file, 0xDA);
  // scan points at the marker's second byte, so one less puts the three bytes in front of its
  // 0xFF. None of them is 0xFF itself, so libjpeg counts all three as skipped.
  file.insert(file.begin() + static_cast<std::ptrdiff_t>(scan) - 1, {0x01, 0x02, 0x03});
  bmp_float picture;
  // libjpeg's own handlers would print the warning on the standard error.
  testing::internal::CaptureStderr();
  const read_outcome outcome = read(picture, file);
  // Fetching the text also ends the capture, so it comes before the ASSERT below, which could
  // return with the standard error still redirected.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_FALSE(outcome.refused()) << read_reason_text(outcome);
  EXPECT_NE(outcome.library_message.find("3 extraneous bytes"), std::string::npos)
      << outcome.library_message;
  EXPECT_EQ(picture.width, 16);
}

TEST(jpeg_reader, sizes_over_the_limit_are_refused_before_any_pixel_is_read) {
  // 65500 x 65500 (libjpeg's largest): 4290250000 pixels, past 2^31 - 1.
  bytes file = encoded::write_jpeg(picture_of(3, JCS_RGB, 8, 8));
  const std::size_t frame = find_marker(file, 0xC0);
  ASSERT_NE(frame, 0u);
  // Height at +4 and width at +6 are two bytes each, high byte first: 65500 is 255 * 256 + 220.
  // The data behind them is still that of an 8 x 8 picture, so a reader that began decoding would
  // fail for another reason than the size.
  for (std::size_t at : {frame + 4, frame + 6}) {
    file[at] = 65500 >> 8;
    file[at + 1] = 65500 & 0xFF;
  }
  held_picture held;
  const read_outcome outcome = read(held.picture, file);
  EXPECT_EQ(outcome.reason, read_reason::size_too_large);
  EXPECT_EQ(outcome.numbers, (std::array<std::int64_t, 3>{65500, 65500, 0}));
  held.expect_unchanged();
}

TEST(jpeg_reader, progressive_files_with_more_scans_than_the_limit_are_refused) {
  // A grey picture in 1 + 63 x 11 scans: the DC scan, then each AC coefficient alone, first
  // above bit 10 and then refined one bit at a time.
  std::vector<jpeg_scan_info> scans;
  // The fields are the component count and indices, the first and last coefficient, then the bit
  // position of the previous pass (0 for a first pass) and of this one.
  scans.push_back({1, {0}, 0, 0, 0, 0});
  for (int k = 1; k < 64; ++k) {
    scans.push_back({1, {0}, k, k, 0, 10});
    // Goes from (10, 9) down to (1, 0): ten refinements after the first pass, 11 scans for each
    // coefficient and 694 in all.
    for (int bit = 10; bit > 0; --bit) scans.push_back({1, {0}, k, k, bit, bit - 1});
  }
  // Should the limit be raised to 694 or more, the test fails here and needs a longer script,
  // since the file would no longer exceed the limit.
  ASSERT_GT(static_cast<int>(scans.size()), jpeg_scan_limit);

  jpeg_picture p = picture_of(1, JCS_GRAYSCALE, 8, 8);
  jpeg_compress_struct cinfo;
  encoded::jpeg_errors errors;
  cinfo.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = encoded::jpeg_fail;
  // Starting from null and 0, jpeg_mem_dest allocates the buffer itself and enlarges it as needed.
  // It belongs to the caller, and jpeg_destroy_compress does not release it, hence the free below.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  bytes file;
  if (setjmp(errors.back) == 0) {
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = p.width;
    cinfo.image_height = p.height;
    cinfo.input_components = 1;
    cinfo.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    // Has to follow jpeg_set_defaults, which clears the script. libjpeg keeps the pointer and does
    // not copy the scans, so the vector must live until jpeg_finish_compress.
    cinfo.scan_info = scans.data();
    cinfo.num_scans = static_cast<int>(scans.size());
    jpeg_start_compress(&cinfo, TRUE);
    for (std::uint32_t y = 0; y < p.height; ++y) {
      JSAMPROW row = p.samples.data() + y * p.width;
      jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    // buffer and size are final only once jpeg_finish_compress has returned. A libjpeg error jumps
    // past this line and leaves file empty, which the ASSERT after the cleanup catches.
    file.assign(buffer, buffer + size);
  }
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  ASSERT_FALSE(file.empty());
  ASSERT_EQ(encoded::decode_jpeg(file).width, 8u) << "libjpeg reads the file itself";

  held_picture held;
  const read_outcome outcome = read(held.picture, file);
  EXPECT_EQ(outcome.reason, read_reason::jpeg_too_many_scans) << read_reason_text(outcome);
  // One past the limit, not 694: the reader must give up at the first scan too many instead of
  // going through the rest.
  EXPECT_EQ(outcome.numbers[0], jpeg_scan_limit + 1);
  EXPECT_EQ(outcome.numbers[1], jpeg_scan_limit);
  held.expect_unchanged();
}

// The stop question is a plain function without an argument, so its countdown has to live outside
// it and be set anew before each read.
int stop_after = 0;
// Says no stop_after times and yes from then on: with 0 the first asking gives -1 and stops, with
// 1 the first gives 0 and goes on and the second stops.
bool stop_at_the_nth_asking() {
  return --stop_after < 0;
}

TEST(jpeg_reader, a_stop_request_while_decoding_ends_the_read) {
  jpeg_picture baseline = picture_of(3, JCS_RGB, 32, 64);
  jpeg_picture progressive = baseline;
  progressive.progressive = true;
  for (const jpeg_picture* p : {&baseline, &progressive}) {
    const bytes file = encoded::write_jpeg(*p);
    // 30 also demands that the reader asks at least 31 times during a 64-row picture, baseline or
    // progressive; with fewer askings the read would finish and the test fail.
    for (int askings : {0, 1, 30}) {
      SCOPED_TRACE(std::string(p->progressive ? "progressive, " : "baseline, ") +
                   std::to_string(askings) + " askings before the stop");
      stop_after = askings;
      set_stop_question(stop_at_the_nth_asking);
      held_picture held;
      const read_outcome outcome = read(held.picture, file);
      // The question is global, so it is taken back before the next read or test could meet it.
      set_stop_question(nullptr);
      EXPECT_EQ(outcome.reason, read_reason::interrupted);
      held.expect_unchanged();
    }
  }
}

struct xmp_case {
  const char* name;
  const char* packet;
  bool says;
};

void PrintTo(const xmp_case& c, std::ostream* os) {
  *os << c.name;
}

class xmp_test : public testing::TestWithParam<xmp_case> {};

TEST_P(xmp_test, the_projection_type_is_found_in_either_form) {
  EXPECT_EQ(xmp_says_equirectangular(GetParam().packet), GetParam().says);
}

// The false cases mark the edges of a match: the name needs its prefix and must end where it does,
// the value must be whole and its quotes a pair, and a packet ending right after the name has no
// value to look at.
INSTANTIATE_TEST_SUITE_P(
    packets, xmp_test,
    testing::Values(
        xmp_case{"attribute", "<rdf:Description GPano:ProjectionType=\"equirectangular\"/>", true},
        xmp_case{"attribute_in_single_quotes", "GPano:ProjectionType='equirectangular'", true},
        xmp_case{"attribute_with_spaces", "GPano:ProjectionType =\n \"equirectangular\"", true},
        xmp_case{"element", "<GPano:ProjectionType>equirectangular</GPano:ProjectionType>", true},
        xmp_case{"after_other_gpano_fields",
                 "GPano:UsePanoramaViewer=\"True\" GPano:ProjectionType=\"equirectangular\"", true},
        xmp_case{"cylindrical", "GPano:ProjectionType=\"cylindrical\"", false},
        xmp_case{"value_only_begins_so", "GPano:ProjectionType=\"equirectangularish\"", false},
        xmp_case{"quotes_that_differ", "GPano:ProjectionType=\"equirectangular'", false},
        xmp_case{"element_with_another_value",
                 "<GPano:ProjectionType>cubemap</GPano:ProjectionType>", false},
        xmp_case{"other_name", "GPano:ProjectionTypeX=\"equirectangular\"", false},
        xmp_case{"without_the_prefix", "ProjectionType=\"equirectangular\"", false},
        xmp_case{"name_at_the_end", "GPano:ProjectionType", false}),
    named<xmp_case>);

TEST(jpeg_reader, says_latlong_comes_from_an_xmp_packet_only) {
  // The length 29 takes in the zero byte after the 28 characters, which is part of the identifier
  // an XMP marker begins with; building the string from the literal alone would drop it.
  const std::string xmp_name("http://ns.adobe.com/xap/1.0/", 29);
  const std::string tag = "<x:xmpmeta><rdf:Description GPano:ProjectionType=\"equirectangular\"/>";
  const struct {
    const char* name;
    // One string for each APP1 marker, in file order. The cases with Exif show that the search
    // goes on past a marker of another kind, and that the same tag inside such a marker does not
    // count.
    std::vector<std::string> app1;
    bool says;
  } cases[] = {
      {"xmp_attribute", {xmp_name + tag}, true},
      {"xmp_element",
       {xmp_name + "<GPano:ProjectionType>equirectangular</GPano:ProjectionType>"},
       true},
      {"after_an_exif_marker", {std::string("Exif\0\0", 6) + "II*", xmp_name + tag}, true},
      {"the_tag_in_exif", {std::string("Exif\0\0", 6) + tag}, false},
      {"xmp_without_the_tag", {xmp_name + "<x:xmpmeta/>"}, false},
      {"no_app1", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    jpeg_picture p = picture_of(3, JCS_RGB, 8, 8);
    p.app1 = c.app1;
    bmp_float picture;
    const read_outcome outcome = read(picture, encoded::write_jpeg(p));
    // The markers decide the flag and nothing else: a picture without the tag is read all the
    // same.
    ASSERT_FALSE(outcome.refused()) << read_reason_text(outcome);
    EXPECT_EQ(outcome.says_latlong, c.says);
  }
}

}  // namespace
