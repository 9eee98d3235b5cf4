// The converter's float writers (Radiance, PFM, OpenEXR half and float) read back through the
// program's own loader with the values written, and their replacement of an existing file: a
// stop at any point where a writer asks, or a folder it cannot write in, leaves the old file as
// it was and no temporary file behind.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "image/bmp_float.h"
#include "picture/color_image.h"
#include "picture/exr_writer.h"
#include "picture/pfm_writer.h"
#include "picture/picture_loader.h"
#include "picture/rgbe_writer.h"
#include "picture/stop_request.h"
#include "tests/picture/nth_stop_question.h"
#include "tests/support/byte_file.h"
#include "tests/support/scratch_folder.h"

namespace {

using writer = std::function<bool(const color_image&, const char*, std::string&)>;

struct writer_case {
  const char* name;
  const char* extension;
  writer write;
};

void PrintTo(const writer_case& c, std::ostream* os) { *os << c.name; }

const writer_case writers[] = {
    {"rgbe", ".hdr", write_rgbe},
    {"pfm", ".pfm", write_pfm},
    {"exr_half", ".exr",
     [](const color_image& i, const char* n, std::string& r) { return write_exr(i, n, {}, r); }},
    {"exr_float", ".exr",
     [](const color_image& i, const char* n, std::string& r) {
       return write_exr(i, n, {true, false}, r);
     }},
};

// Colours that every format holds exactly: each is a multiple of its largest channel's power of
// two by whole numbers below 256 (Radiance shares one exponent), and short in binary (half).
const color exact_colors[] = {{1.0f, 0.5f, 0.25f}, {0.375f, 0.0f, 0.125f}, {3.0f, 1.5f, 0.75f},
                              {0.0f, 0.0f, 0.0f},  {96.0f, 64.0f, 2.0f},   {0.0f, 0.0078125f, 0.0f}};

std::vector<color> exact_picture(int width, int height) {
  std::vector<color> pixels;
  for (int i = 0; i < width * height; ++i)
    pixels.push_back(exact_colors[(i * 5 + i / width) % std::size(exact_colors)]);
  return pixels;
}

class picture_writer : public ::testing::TestWithParam<writer_case> {};

// 9 wide (run-length scanlines in Radiance) and 3 wide (flat pixels), rows distinct so that a
// flipped order shows.
TEST_P(picture_writer, reads_back_through_the_loader_as_written) {
  const scratch_folder folder("glowpeek-writer");
  for (const int width : {9, 3}) {
    const int height = 4;
    const std::vector<color> pixels = exact_picture(width, height);
    const std::string name = folder.file(std::string("out") + GetParam().extension);
    std::string reason;
    ASSERT_TRUE(GetParam().write({width, height, pixels.data()}, name.c_str(), reason)) << reason;
    bmp_float picture;
    const read_outcome outcome = load_picture(picture, name.c_str());
    ASSERT_FALSE(outcome.refused()) << read_reason_text(outcome);
    ASSERT_EQ(picture.width, width);
    ASSERT_EQ(picture.height, height);
    for (int i = 0; i < width * height; ++i) {
      EXPECT_EQ(picture.pixels[i].red, pixels[i].red) << width << " wide, pixel " << i;
      EXPECT_EQ(picture.pixels[i].green, pixels[i].green) << width << " wide, pixel " << i;
      EXPECT_EQ(picture.pixels[i].blue, pixels[i].blue) << width << " wide, pixel " << i;
    }
    EXPECT_TRUE(folder.temporary_files().empty());
  }
}

// Every point at which the writer asks whether to stop, from the first on: a yes there leaves the
// old file's bytes and no temporary file, with the reason "interrupted".
TEST_P(picture_writer, stop_at_any_point_leaves_the_old_file) {
  const scratch_folder folder("glowpeek-writer");
  const std::string name = folder.file(std::string("out") + GetParam().extension);
  write_bytes(name, "the old file");
  // 600 rows: the OpenEXR writer asks between strips of 256 rows, the others between rows.
  const std::vector<color> pixels = exact_picture(16, 600);
  int stopped = 0;
  for (yes_from = 1;; ++yes_from) {
    questions_asked = 0;
    set_stop_question(yes_from_the_nth_asking);
    std::string reason;
    const bool written = GetParam().write({16, 600, pixels.data()}, name.c_str(), reason);
    set_stop_question(nullptr);
    if (written) break;
    ++stopped;
    EXPECT_EQ(reason, "interrupted") << "stopped at asking " << yes_from;
    EXPECT_EQ(read_bytes(name), "the old file") << "stopped at asking " << yes_from;
    EXPECT_TRUE(folder.temporary_files().empty()) << "stopped at asking " << yes_from;
  }
  // At least between the first rows and before the rename.
  EXPECT_GE(stopped, 3);
  EXPECT_NE(read_bytes(name), "the old file");
}

TEST_P(picture_writer, unwritable_places_are_refused_with_their_reason) {
  const scratch_folder folder("glowpeek-writer");
  const std::vector<color> pixels = exact_picture(2, 2);
  std::string reason;
  const std::string missing = folder.file(std::string("no/such/folder/out") + GetParam().extension);
  EXPECT_FALSE(GetParam().write({2, 2, pixels.data()}, missing.c_str(), reason));
  EXPECT_EQ(reason, "No such file or directory");
  const std::string inner = folder.make_folder(std::string("a folder") + GetParam().extension);
  EXPECT_FALSE(GetParam().write({2, 2, pixels.data()}, inner.c_str(), reason));
  EXPECT_EQ(reason, "Is a directory");
  EXPECT_EQ(folder.entries(), std::vector<std::string>{std::string("a folder") + GetParam().extension});
}

INSTANTIATE_TEST_SUITE_P(formats, picture_writer, ::testing::ValuesIn(writers),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// PFM keeps every float as it is, negative, infinite and NaN included.
TEST(pfm_writer, keeps_values_no_other_format_holds) {
  const scratch_folder folder("glowpeek-writer");
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<color> pixels = {{-0.3f, inf, nan}, {0.1f, -inf, 1e-40f}};
  const std::string name = folder.file("odd.pfm");
  std::string reason;
  ASSERT_TRUE(write_pfm({2, 1, pixels.data()}, name.c_str(), reason)) << reason;
  bmp_float picture;
  ASSERT_FALSE(load_picture(picture, name.c_str()).refused());
  EXPECT_EQ(picture.pixels[0].red, -0.3f);
  EXPECT_EQ(picture.pixels[0].green, inf);
  EXPECT_TRUE(std::isnan(picture.pixels[0].blue));
  EXPECT_EQ(picture.pixels[1].red, 0.1f);
  EXPECT_EQ(picture.pixels[1].green, -inf);
  EXPECT_EQ(picture.pixels[1].blue, 1e-40f);
}

}  // namespace
