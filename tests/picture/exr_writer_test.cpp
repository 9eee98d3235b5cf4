// The OpenEXR writer's files as the library's own reader sees them: the channel type asked for,
// ZIP compression, the envmap attribute for lat-long pictures only, and the values written.
#include <gtest/gtest.h>

#include <ImfChannelList.h>
#include <ImfCompression.h>
#include <ImfEnvmapAttribute.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfRgbaFile.h>
#include <ImfStandardAttributes.h>

#include <string>
#include <vector>

#include "image/bmp_float.h"
#include "picture/exr_writer.h"
#include "picture/picture_loader.h"
#include "tests/support/scratch_folder.h"

namespace {

TEST(exr_writer, library_reads_the_type_compression_envmap_and_values) {
  const scratch_folder folder("glowpeek-exr");
  // 0.1 is not exact in binary: the half file holds its nearest half, the float file 0.1f itself.
  const std::vector<color> pixels = {{0.1f, 2.0f, 0.25f}, {65504.0f, 0.0f, 1.0f},
                                     {0.5f, 0.75f, 3.0f}, {0.125f, 8.0f, 0.0f}};
  for (const bool full_float : {false, true}) {
    for (const bool latlong : {false, true}) {
      const std::string name = folder.file("out.exr");
      std::string reason;
      ASSERT_TRUE(write_exr({2, 2, pixels.data()}, name.c_str(), {full_float, latlong}, reason))
          << reason;
      const Imf::InputFile file(name.c_str());
      const Imf::Header& header = file.header();
      EXPECT_EQ(header.compression(), Imf::ZIP_COMPRESSION);
      for (const char* channel : {"R", "G", "B"}) {
        ASSERT_NE(header.channels().findChannel(channel), nullptr) << channel;
        EXPECT_EQ(header.channels().findChannel(channel)->type,
                  full_float ? Imf::FLOAT : Imf::HALF);
      }
      EXPECT_EQ(Imf::hasEnvmap(header), latlong);
      if (latlong) {
        EXPECT_EQ(Imf::envmap(header), Imf::ENVMAP_LATLONG);
      }

      Imf::RgbaInputFile rgba(name.c_str());
      std::vector<Imf::Rgba> back(4);
      rgba.setFrameBuffer(back.data(), 1, 2);
      rgba.readPixels(0, 1);
      for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(static_cast<float>(back[i].r), static_cast<float>(half(pixels[i].red))) << i;
        EXPECT_EQ(static_cast<float>(back[i].g), static_cast<float>(half(pixels[i].green))) << i;
        EXPECT_EQ(static_cast<float>(back[i].b), static_cast<float>(half(pixels[i].blue))) << i;
      }

      bmp_float picture;
      const read_outcome outcome = load_picture(picture, name.c_str());
      ASSERT_FALSE(outcome.refused());
      EXPECT_EQ(outcome.says_latlong, latlong);
      EXPECT_EQ(picture.pixels[0].red, full_float ? 0.1f : static_cast<float>(half(0.1f)));
    }
  }
}

}  // namespace
