// The OpenEXR reader on files that the OpenEXR library's own writers make here from known
// values: half, float and unsigned channels in every lossless compression, the lossy ones, tiled
// parts and their level 0, the data window, the choice of channels, layers and parts, grey,
// luminance-chroma, the envmap attribute, refusals with their texts, and stop requests.
#include "picture/exr_reader.h"

#include <ImathBox.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfMultiPartOutputFile.h>
#include <ImfOutputFile.h>
#include <ImfOutputPart.h>
#include <ImfPartType.h>
#include <ImfRgbaFile.h>
#include <ImfStandardAttributes.h>
#include <ImfStdIO.h>
#include <ImfTiledOutputFile.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "image/bmp_float.h"
#include "image/zero_filled_store.h"
#include "picture/read_outcome.h"
#include "picture/stop_request.h"
#include "tests/picture/nth_stop_question.h"
#include "tests/picture/picture_bytes.h"

namespace {

// A test name from a case's name: its letters and digits, anything else an underscore.
template <typename test_case>
std::string case_name(const testing::TestParamInfo<test_case>& info) {
  std::string name;
  for (const char* p = info.param.name; *p != '\0'; ++p) {
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  }
  return name;
}

// The exact value of a half's bit pattern, from its fields: 1.m x 2^(e - 15), or 0.m x 2^-14
// for e = 0; NaN or an infinity for e = 31.
float half_value(std::uint16_t bits) {
  const int sign = bits >> 15, exponent = (bits >> 10) & 31, mantissa = bits & 1023;
  double magnitude = 0.0;
  if (exponent == 0) {
    magnitude = std::ldexp(mantissa, -24);
  } else if (exponent == 31) {
    magnitude = mantissa != 0 ? std::nan("") : INFINITY;
  } else {
    magnitude = std::ldexp(1024 + mantissa, exponent - 25);
  }
  return static_cast<float>(sign != 0 ? -magnitude : magnitude);
}

// Equal bit for bit, or both NaN.
bool same_value(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b) ||
         (std::isnan(a) && std::isnan(b));
}

// Pseudo-random bits for pixel i of channel c: every pattern is as likely, NaNs included.
std::uint32_t noise_bits(std::size_t i, int c) {
  std::uint64_t x = (i + 1) * 0x9E3779B97F4A7C15ull + static_cast<std::uint64_t>(c) * 0xBF58476D;
  x ^= x >> 31;
  x *= 0x94D049BB133111EBull;
  return static_cast<std::uint32_t>(x >> 29);
}

// One channel of a part: its name, type, sampling and the values it is written with, one for
// each sample, row by row. values holds what the reader should give: for a half, its exact
// expansion; for an unsigned value, the nearest float.
struct channel {
  std::string name;
  Imf::PixelType type = Imf::FLOAT;
  std::vector<float> values;
  std::vector<std::uint16_t> halves;
  std::vector<std::uint32_t> uints;
  int sampling = 1;

  const void* data() const {
    return type == Imf::HALF   ? static_cast<const void*>(halves.data())
           : type == Imf::UINT ? static_cast<const void*>(uints.data())
                               : static_cast<const void*>(values.data());
  }
};

std::int64_t width_of(const Imath::Box2i& w) {
  return std::int64_t{w.max.x} - w.min.x + 1;
}
std::int64_t height_of(const Imath::Box2i& w) {
  return std::int64_t{w.max.y} - w.min.y + 1;
}

// A channel of pseudo-random values: any 16-bit pattern for a half, any 32-bit pattern for a
// float, any unsigned number.
channel noise_channel(const std::string& name, Imf::PixelType type, std::size_t count, int c) {
  channel ch{name, type, {}, {}, {}, 1};
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t bits = noise_bits(i, c);
    if (type == Imf::HALF) {
      ch.halves.push_back(static_cast<std::uint16_t>(bits));
      ch.values.push_back(half_value(static_cast<std::uint16_t>(bits)));
    } else if (type == Imf::UINT) {
      ch.uints.push_back(bits);
      ch.values.push_back(static_cast<float>(bits));
    } else {
      ch.values.push_back(std::bit_cast<float>(bits));
    }
  }
  return ch;
}

// A float channel whose value at index i is base + i, distinct across channels with bases apart.
channel counting_channel(const std::string& name, std::size_t count, float base) {
  channel ch{name, Imf::FLOAT, {}, {}, {}, 1};
  for (std::size_t i = 0; i < count; ++i) ch.values.push_back(base + static_cast<float>(i));
  return ch;
}

Imf::FrameBuffer frame_of(const std::vector<channel>& channels, const Imath::Box2i& window) {
  Imf::FrameBuffer frame;
  for (const channel& c : channels) {
    const std::size_t size = c.type == Imf::HALF ? 2 : 4;
    const std::size_t row = size * static_cast<std::size_t>(width_of(window) / c.sampling);
    frame.insert(c.name,
                 Imf::Slice::Make(c.type, c.data(), window, size, row, c.sampling, c.sampling));
  }
  return frame;
}

Imf::Header header_of(const std::vector<channel>& channels, const Imath::Box2i& window,
                      Imf::Compression compression) {
  Imf::Header header(window, window);
  header.compression() = compression;
  for (const channel& c : channels) {
    header.channels().insert(c.name, Imf::Channel(c.type, c.sampling, c.sampling));
  }
  return header;
}

bytes bytes_of(const Imf::StdOSStream& out) {
  const std::string s = out.str();
  return bytes(s.begin(), s.end());
}

// A single-part scanline file; edit may change the header before it is written.
bytes scanline_file(const std::vector<channel>& channels, const Imath::Box2i& window,
                    Imf::Compression compression,
                    const std::function<void(Imf::Header&)>& edit = nullptr) {
  Imf::Header header = header_of(channels, window, compression);
  if (edit) edit(header);
  Imf::StdOSStream out;
  {
    Imf::OutputFile file(out, header);
    file.setFrameBuffer(frame_of(channels, window));
    file.writePixels(static_cast<int>(height_of(window)));
  }
  return bytes_of(out);
}

// A multi-part scanline file, one part for each list of channels, all on one window.
bytes multi_part_file(const std::vector<std::vector<channel>>& parts, const Imath::Box2i& window) {
  std::vector<Imf::Header> headers;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    headers.push_back(header_of(parts[i], window, Imf::ZIP_COMPRESSION));
    headers.back().setName("part" + std::to_string(i));
    headers.back().setType(Imf::SCANLINEIMAGE);
  }
  Imf::StdOSStream out;
  {
    Imf::MultiPartOutputFile file(out, headers.data(), static_cast<int>(headers.size()));
    for (std::size_t i = 0; i < parts.size(); ++i) {
      Imf::OutputPart part(file, static_cast<int>(i));
      part.setFrameBuffer(frame_of(parts[i], window));
      part.writePixels(static_cast<int>(height_of(window)));
    }
  }
  return bytes_of(out);
}

// The reader's result on a file, with a small block of rows per read unless told otherwise.
struct read_result {
  read_outcome outcome;
  bmp_float picture;
};

void read(const bytes& file_bytes, read_result& result,
          std::int64_t pixels_per_read = exr_pixels_per_read()) {
  byte_reader file(file_bytes.data(), file_bytes.size());
  result.outcome = read_exr(file, result.picture, "test.exr", pixels_per_read);
}

// Expects the picture to hold, at index i, red[i], green[i] and blue[i].
void expect_pixels(const bmp_float& picture, const std::vector<float>& red,
                   const std::vector<float>& green, const std::vector<float>& blue) {
  ASSERT_NE(picture.pixels, nullptr);
  ASSERT_EQ(static_cast<std::size_t>(picture.width) * picture.height, red.size());
  int wrong = 0;
  for (std::size_t i = 0; i < red.size() && wrong < 5; ++i) {
    const color& p = picture.pixels[i];
    if (!same_value(p.red, red[i]) || !same_value(p.green, green[i]) ||
        !same_value(p.blue, blue[i])) {
      ++wrong;
      ADD_FAILURE() << "pixel " << i << ": " << p.red << " " << p.green << " " << p.blue
                    << ", wanted " << red[i] << " " << green[i] << " " << blue[i];
    }
  }
}

struct compression_case {
  const char* name;
  Imf::Compression compression;
};

void PrintTo(const compression_case& c, std::ostream* os) {
  *os << c.name;
}

class exr_lossless : public testing::TestWithParam<compression_case> {};

// 3 x 37 pixels read a row at a time: the blocks of 1, 16 and 32 rows all end inside the picture.
TEST_P(exr_lossless, half_float_and_unsigned_channels_read_exactly_across_blocks) {
  const Imath::Box2i window({0, 0}, {2, 36});
  const std::size_t count = 3 * 37;
  const std::vector<channel> channels{noise_channel("R", Imf::HALF, count, 0),
                                      noise_channel("G", Imf::FLOAT, count, 1),
                                      noise_channel("B", Imf::UINT, count, 2)};
  read_result r;
  read(scanline_file(channels, window, GetParam().compression), r, 3);
  ASSERT_FALSE(r.outcome.refused()) << read_reason_text(r.outcome);
  EXPECT_EQ(r.picture.width, 3);
  EXPECT_EQ(r.picture.height, 37);
  expect_pixels(r.picture, channels[0].values, channels[1].values, channels[2].values);
  // The display tone comes later; the file's own tone is neutral.
  EXPECT_EQ(r.picture.gamma, 1.0f);
  EXPECT_EQ(r.picture.exposure, 1.0f);
  EXPECT_FALSE(r.outcome.says_latlong);
}

INSTANTIATE_TEST_SUITE_P(compressions, exr_lossless,
                         testing::Values(compression_case{"none", Imf::NO_COMPRESSION},
                                         compression_case{"rle", Imf::RLE_COMPRESSION},
                                         compression_case{"zips", Imf::ZIPS_COMPRESSION},
                                         compression_case{"zip", Imf::ZIP_COMPRESSION},
                                         compression_case{"piz", Imf::PIZ_COMPRESSION}),
                         case_name<compression_case>);

class exr_lossy : public testing::TestWithParam<compression_case> {};

// A smooth ramp, 8 x 40, half red and green and float blue, read a row at a time. The lossy
// coders change values a little: PXR24 keeps 15 bits of a float's mantissa (here 0.0015 % off at
// worst), B44 and B44A keep these half values, DWAA and DWAB at their default level stay within
// 0.41 %. The worst relative error must stay below 1 %: the channels are 0.5 apart (more than
// 12 % of any value), so a channel read into the wrong place fails. Whether the rows and columns
// land in their places is the lossless cases' part, which take the same way through the reader.
TEST_P(exr_lossy, smooth_values_read_within_the_coders_error) {
  const Imath::Box2i window({0, 0}, {7, 39});
  std::vector<channel> channels{{"R", Imf::HALF, {}, {}, {}, 1},
                                {"G", Imf::HALF, {}, {}, {}, 1},
                                {"B", Imf::FLOAT, {}, {}, {}, 1}};
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 8; ++x) {
      for (int c = 0; c < 3; ++c) {
        const float v = 1.0f + 0.02f * static_cast<float>(x) + 0.03f * static_cast<float>(y) +
                        0.5f * static_cast<float>(c);
        channel& ch = channels[static_cast<std::size_t>(c)];
        if (ch.type == Imf::HALF) {
          const Imath::half h(v);
          ch.halves.push_back(h.bits());
          ch.values.push_back(static_cast<float>(h));
        } else {
          ch.values.push_back(v);
        }
      }
    }
  }
  read_result r;
  read(scanline_file(channels, window, GetParam().compression), r, 8);
  ASSERT_FALSE(r.outcome.refused()) << read_reason_text(r.outcome);
  ASSERT_EQ(r.picture.width, 8);
  ASSERT_EQ(r.picture.height, 40);
  double worst = 0.0;
  for (std::size_t i = 0; i < 8 * 40; ++i) {
    const color& p = r.picture.pixels[i];
    const float got[3] = {p.red, p.green, p.blue};
    for (std::size_t c = 0; c < 3; ++c) {
      const double want = channels[c].values[i];
      worst = std::max(worst, std::abs(got[c] - want) / want);
    }
  }
  EXPECT_LT(worst, 0.01);
}

INSTANTIATE_TEST_SUITE_P(compressions, exr_lossy,
                         testing::Values(compression_case{"pxr24", Imf::PXR24_COMPRESSION},
                                         compression_case{"b44", Imf::B44_COMPRESSION},
                                         compression_case{"b44a", Imf::B44A_COMPRESSION},
                                         compression_case{"dwaa", Imf::DWAA_COMPRESSION},
                                         compression_case{"dwab", Imf::DWAB_COMPRESSION}),
                         case_name<compression_case>);

// Channels whose values say where they are: red the column, green the row, in the file's own
// coordinates, blue 1.
std::vector<channel> position_channels(const Imath::Box2i& window) {
  std::vector<channel> channels{{"R", Imf::FLOAT, {}, {}, {}, 1},
                                {"G", Imf::FLOAT, {}, {}, {}, 1},
                                {"B", Imf::FLOAT, {}, {}, {}, 1}};
  for (int y = window.min.y; y <= window.max.y; ++y) {
    for (int x = window.min.x; x <= window.max.x; ++x) {
      channels[0].values.push_back(static_cast<float>(x));
      channels[1].values.push_back(static_cast<float>(y));
      channels[2].values.push_back(1.0f);
    }
  }
  return channels;
}

TEST(exr_reader, the_picture_is_the_data_window_with_its_top_left_at_0_0) {
  const Imath::Box2i window({-3, 7}, {1, 9});
  const std::vector<channel> channels = position_channels(window);
  // The display window is larger and elsewhere; it plays no part.
  read_result r;
  read(scanline_file(channels, window, Imf::NO_COMPRESSION,
                     [](Imf::Header& h) {
                       h.displayWindow() = Imath::Box2i({0, 0}, {99, 99});
                     }),
       r);
  ASSERT_FALSE(r.outcome.refused()) << read_reason_text(r.outcome);
  EXPECT_EQ(r.picture.width, 5);
  EXPECT_EQ(r.picture.height, 3);
  expect_pixels(r.picture, channels[0].values, channels[1].values, channels[2].values);
}

struct tiled_case {
  const char* name;
  Imf::LevelMode mode;
  Imf::LevelRoundingMode rounding;
  bool grey;
};

void PrintTo(const tiled_case& c, std::ostream* os) {
  *os << c.name;
}

class exr_tiled : public testing::TestWithParam<tiled_case> {};

// Tiles of 4 x 3 over a 10 x 7 window away from the origin, so that the last column and row of
// tiles are partial. Level 0 holds the position values; every other level holds 1000, which
// shows if a wrong level is read.
TEST_P(exr_tiled, level_0_is_read_tile_row_by_tile_row) {
  const tiled_case& c = GetParam();
  const Imath::Box2i window({2, -1}, {11, 5});
  std::vector<channel> channels = position_channels(window);
  if (c.grey) {
    channels.resize(1);
    channels[0].name = "Y";
  }
  Imf::Header header = header_of(channels, window, Imf::ZIP_COMPRESSION);
  header.setTileDescription(Imf::TileDescription(4, 3, c.mode, c.rounding));
  Imf::StdOSStream out;
  {
    Imf::TiledOutputFile file(out, header);
    std::vector<channel> other = channels;
    for (channel& ch : other) std::fill(ch.values.begin(), ch.values.end(), 1000.0f);
    for (int ly = 0; ly < file.numYLevels(); ++ly) {
      for (int lx = 0; lx < file.numXLevels(); ++lx) {
        if (c.mode != Imf::RIPMAP_LEVELS && lx != ly) continue;
        // Every level fits inside the window, so one buffer of the window's size serves all.
        file.setFrameBuffer(frame_of(lx == 0 && ly == 0 ? channels : other, window));
        file.writeTiles(0, file.numXTiles(lx) - 1, 0, file.numYTiles(ly) - 1, lx, ly);
      }
    }
  }
  read_result r;
  read(bytes_of(out), r);
  ASSERT_FALSE(r.outcome.refused()) << read_reason_text(r.outcome);
  EXPECT_EQ(r.picture.width, 10);
  EXPECT_EQ(r.picture.height, 7);
  if (c.grey) {
    expect_pixels(r.picture, channels[0].values, channels[0].values, channels[0].values);
  } else {
    expect_pixels(r.picture, channels[0].values, channels[1].values, channels[2].values);
  }
}

INSTANTIATE_TEST_SUITE_P(
    levels, exr_tiled,
    testing::Values(tiled_case{"one level", Imf::ONE_LEVEL, Imf::ROUND_DOWN, false},
                    tiled_case{"mip-mapped", Imf::MIPMAP_LEVELS, Imf::ROUND_DOWN, false},
                    tiled_case{"mip-mapped rounding up", Imf::MIPMAP_LEVELS, Imf::ROUND_UP, false},
                    tiled_case{"rip-mapped", Imf::RIPMAP_LEVELS, Imf::ROUND_DOWN, false},
                    tiled_case{"mip-mapped grey", Imf::MIPMAP_LEVELS, Imf::ROUND_DOWN, true}),
    case_name<tiled_case>);

struct choice_case {
  const char* name;
  std::vector<std::string> channels;
  // The channels that give red, green and blue.
  std::string red, green, blue;
};

void PrintTo(const choice_case& c, std::ostream* os) {
  *os << c.name;
}

class exr_channel_choice : public testing::TestWithParam<choice_case> {};

// Each channel counts from its own base (100 apart), so every pixel shows which channel it came
// from. Read four pixels a time over a 3 x 5 picture, so that grey is spread block by block.
TEST_P(exr_channel_choice, takes_the_channels_in_the_order_of_preference) {
  const choice_case& c = GetParam();
  const Imath::Box2i window({0, 0}, {2, 4});
  std::vector<channel> channels;
  for (std::size_t i = 0; i < c.channels.size(); ++i) {
    channels.push_back(counting_channel(c.channels[i], 15, 100.0f * static_cast<float>(i)));
  }
  const auto values_of = [&](const std::string& name) {
    for (const channel& ch : channels) {
      if (ch.name == name) return ch.values;
    }
    ADD_FAILURE() << "no channel " << name;
    return std::vector<float>{};
  };
  read_result r;
  read(scanline_file(channels, window, Imf::RLE_COMPRESSION), r, 4);
  ASSERT_FALSE(r.outcome.refused()) << read_reason_text(r.outcome);
  expect_pixels(r.picture, values_of(c.red), values_of(c.green), values_of(c.blue));
}

INSTANTIATE_TEST_SUITE_P(
    channels, exr_channel_choice,
    testing::Values(choice_case{"alpha ignored", {"A", "B", "G", "R"}, "R", "G", "B"},
                    choice_case{"R G B before a layer",
                                {"albedo.R", "albedo.G", "albedo.B", "R", "G", "B"},
                                "R",
                                "G",
                                "B"},
                    choice_case{"the first layer in name order",
                                {"specular.R", "specular.G", "specular.B", "diffuse.R", "diffuse.G",
                                 "diffuse.B"},
                                "diffuse.R",
                                "diffuse.G",
                                "diffuse.B"},
                    choice_case{"a layer without blue is passed over",
                                {"a.R", "a.G", "b.R", "b.G", "b.B"},
                                "b.R",
                                "b.G",
                                "b.B"},
                    choice_case{"R G B before Y", {"Y", "R", "G", "B"}, "R", "G", "B"},
                    choice_case{"Y alone is grey", {"Z", "Y"}, "Y", "Y", "Y"}),
    case_name<choice_case>);

TEST(exr_reader, a_multi_part_file_gives_its_first_part_with_colour_channels) {
  const Imath::Box2i window({0, 0}, {3, 2});
  const channel depth = counting_channel("Z", 12, 900.0f);
  const std::vector<channel> first{counting_channel("R", 12, 0.0f),
                                   counting_channel("G", 12, 100.0f),
                                   counting_channel("B", 12, 200.0f)};
  const std::vector<channel> second{counting_channel("R", 12, 300.0f),
                                    counting_channel("G", 12, 400.0f),
                                    counting_channel("B", 12, 500.0f)};
  const channel grey = counting_channel("Y", 12, 600.0f);
  {
    SCOPED_TRACE("depth, then colour");
    read_result r;
    read(multi_part_file({{depth}, first}, window), r);
    ASSERT_FALSE(r.outcome.refused()) << read_reason_text(r.outcome);
    expect_pixels(r.picture, first[0].values, first[1].values, first[2].values);
  }
  {
    SCOPED_TRACE("two colour parts");
    read_result r;
    read(multi_part_file({second, first}, window), r);
    ASSERT_FALSE(r.outcome.refused()) << read_reason_text(r.outcome);
    expect_pixels(r.picture, second[0].values, second[1].values, second[2].values);
  }
  {
    SCOPED_TRACE("depth, then grey");
    read_result r;
    read(multi_part_file({{depth}, {grey}}, window), r);
    ASSERT_FALSE(r.outcome.refused()) << read_reason_text(r.outcome);
    expect_pixels(r.picture, grey.values, grey.values, grey.values);
  }
  {
    SCOPED_TRACE("no colour in either part");
    read_result r;
    read(multi_part_file({{depth}, {counting_channel("A", 12, 0.0f)}}, window), r);
    EXPECT_EQ(r.outcome.reason, read_reason::exr_no_colour_part);
    EXPECT_EQ(read_reason_text(r.outcome),
              "none of the 2 parts of the OpenEXR file has R, G and B channels, a layer with "
              "them, or Y");
  }
}

// A picture of one chromaticity, (0.8, 0.4, 0.2) times a brightness k that changes from pixel to
// pixel. The file keeps Y at every pixel and RY and BY, (R - Y) / Y and (B - Y) / Y, at one
// pixel in 2 x 2, all as halves (the writer's own extra rounding of their significands turned
// off); with one chromaticity RY and BY are the same everywhere, so their subsampling and the
// reader's filter lose nothing, and only the half roundings remain: Y, RY and BY rounded once
// each (2^-11 of the value, 0.05 %) and the result rounded to half again, 0.14 % at worst here.
// Half a percent covers those roundings with room; a pixel from the next column differs by more
// than 1 %, one from the next row by more than 10 %.
TEST(exr_reader, luminance_chroma_comes_through_the_rgba_interface) {
  const int width = 10, height = 6;
  std::vector<Imf::Rgba> pixels;
  std::vector<float> red, green, blue;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const float k = 1.0f + 0.05f * static_cast<float>(x) + 0.5f * static_cast<float>(y);
      pixels.emplace_back(0.8f * k, 0.4f * k, 0.2f * k, 1.0f);
      red.push_back(0.8f * k);
      green.push_back(0.4f * k);
      blue.push_back(0.2f * k);
    }
  }
  Imf::StdOSStream out;
  {
    Imf::Header header(width, height);
    Imf::RgbaOutputFile file(out, header, Imf::WRITE_YC);
    // By default the writer keeps only 7 and 5 bits of Y's and the chroma's significands.
    file.setYCRounding(10, 10);
    file.setFrameBuffer(pixels.data(), 1, width);
    file.writePixels(height);
  }
  read_result r;
  // A row at a time, so that the RGBA interface's buffer moves block by block.
  read(bytes_of(out), r, width);
  ASSERT_FALSE(r.outcome.refused()) << read_reason_text(r.outcome);
  ASSERT_EQ(r.picture.width, width);
  ASSERT_EQ(r.picture.height, height);
  for (std::size_t i = 0; i < red.size(); ++i) {
    const color& p = r.picture.pixels[i];
    EXPECT_NEAR(p.red, red[i], 0.005f * red[i]) << "pixel " << i;
    EXPECT_NEAR(p.green, green[i], 0.005f * green[i]) << "pixel " << i;
    EXPECT_NEAR(p.blue, blue[i], 0.005f * blue[i]) << "pixel " << i;
  }
}

TEST(exr_reader, the_envmap_attribute_says_whether_the_file_is_latitude_longitude) {
  const Imath::Box2i window({0, 0}, {1, 0});
  const std::vector<channel> grey{counting_channel("Y", 2, 0.0f)};
  const struct {
    const char* name;
    std::function<void(Imf::Header&)> edit;
    bool latlong;
  } cases[] = {
      {"no attribute", nullptr, false},
      {"latitude-longitude", [](Imf::Header& h) { Imf::addEnvmap(h, Imf::ENVMAP_LATLONG); }, true},
      {"cube", [](Imf::Header& h) { Imf::addEnvmap(h, Imf::ENVMAP_CUBE); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    read_result r;
    read(scanline_file(grey, window, Imf::NO_COMPRESSION, c.edit), r);
    ASSERT_FALSE(r.outcome.refused()) << read_reason_text(r.outcome);
    EXPECT_EQ(r.outcome.says_latlong, c.latlong);
  }
}

// The offset in file just after the first occurrence of text, which must be there.
std::size_t after(const bytes& file, std::string_view text) {
  const auto at = std::search(file.begin(), file.end(), text.begin(), text.end());
  EXPECT_NE(at, file.end()) << text;
  return static_cast<std::size_t>(at - file.begin()) + text.size();
}

void put_int(bytes& file, std::size_t at, std::int32_t v) {
  put_32(file, at, static_cast<std::uint32_t>(v));
}

// A valid file of one row of two grey pixels, uncompressed, with an owner string attribute.
bytes small_grey_file() {
  const std::vector<channel> grey{counting_channel("Y", 2, 0.0f)};
  return scanline_file(grey, Imath::Box2i({0, 0}, {1, 0}), Imf::NO_COMPRESSION,
                       [](Imf::Header& h) { Imf::addOwner(h, "someone"); });
}

struct refused_case {
  const char* name;
  bytes file;
  read_reason reason;
  std::vector<std::int64_t> numbers;
  // The whole text, or its start when the library's message follows.
  std::string text;
  bool library_message;
};

void PrintTo(const refused_case& c, std::ostream* os) {
  *os << c.name;
}

std::vector<refused_case> refused_cases() {
  std::vector<refused_case> cases;
  const Imath::Box2i small({0, 0}, {3, 5});

  cases.push_back({"only the magic number",
                   bytes{0x76, 0x2F, 0x31, 0x01},
                   read_reason::exr_header_refused,
                   {},
                   "the OpenEXR library refused the file's header: ",
                   true});
  {
    // The file ends where the channel list's size should be.
    bytes file = small_grey_file();
    file.resize(after(file, std::string_view("channels\0chlist\0", 16)));
    cases.push_back({"cut in the header",
                     file,
                     read_reason::exr_header_refused,
                     {},
                     "the OpenEXR library refused the file's header: ",
                     true});
  }
  cases.push_back({"no colour channel",
                   scanline_file({counting_channel("Z", 24, 0.0f)}, small, Imf::ZIP_COMPRESSION),
                   read_reason::exr_no_colour_part,
                   {1},
                   "none of the 1 parts of the OpenEXR file has R, G and B channels, a layer "
                   "with them, or Y",
                   false});
  {
    std::vector<channel> subsampled;
    for (const char* name : {"R", "G", "B"}) {
      channel ch = counting_channel(name, 6, 0.0f);
      ch.sampling = 2;
      subsampled.push_back(ch);
    }
    cases.push_back({"colour at one pixel in 2 x 2",
                     scanline_file(subsampled, small, Imf::NO_COMPRESSION),
                     read_reason::exr_subsampled,
                     {0, 2, 2},
                     "OpenEXR part 0 keeps its colour channels at one pixel in 2 x 2; only "
                     "channels of every pixel are read",
                     false});
  }
  {
    // 4 x 6 grey floats, uncompressed: the last byte of the file is in the last row's block.
    bytes file = scanline_file({counting_channel("Y", 24, 0.0f)}, small, Imf::NO_COMPRESSION);
    file.pop_back();
    cases.push_back({"cut in the last row",
                     file,
                     read_reason::exr_rows_refused,
                     {6, 6},
                     "the OpenEXR library refused the pixels from row 6 of 6: ",
                     true});
  }
  {
    // The owner string claims 2^30 bytes, which the library would allocate before reading.
    bytes file = small_grey_file();
    const std::size_t size_at = after(file, std::string_view("owner\0string\0", 13));
    put_int(file, size_at, 1 << 30);
    const auto room = static_cast<std::int64_t>(file.size() - size_at - 4);
    cases.push_back({"an attribute larger than the file",
                     file,
                     read_reason::exr_attribute_too_large,
                     {1 << 30, room},
                     "an OpenEXR header attribute claims 1073741824 bytes, where the file has " +
                         std::to_string(room),
                     false});
  }
  {
    // The library reads a lineOrder as one byte whatever its size field says, and would then
    // read the next attribute from inside this one.
    bytes file = small_grey_file();
    const std::size_t size_at = after(file, std::string_view("lineOrder\0lineOrder\0", 20));
    put_int(file, size_at, 5);
    const auto value_at = static_cast<std::int64_t>(size_at + 4);
    cases.push_back({"a size field that its type does not take",
                     file,
                     read_reason::exr_attribute_size_wrong,
                     {value_at, 5},
                     "the OpenEXR header attribute at byte " + std::to_string(value_at) +
                         " gives a size of 5 bytes, which its value does not take",
                     false});
  }
  {
    // A data window of 2 x 100000 rows in a file of one row: 100000 chunks cannot fit.
    bytes file = small_grey_file();
    const std::size_t box_at = after(file, std::string_view("dataWindow\0box2i\0", 17)) + 4;
    put_int(file, box_at + 12, 99999);
    cases.push_back({"a tall window in a short file",
                     file,
                     read_reason::exr_too_short_for_chunks,
                     {100000},
                     "the OpenEXR headers call for 100000 chunks of pixels, ",
                     false});
  }
  {
    // 2^23 x 256 pixels pass the limit by one; compressed 256 rows to a chunk, they take one
    // chunk only.
    const std::vector<channel> grey{counting_channel("Y", 2, 0.0f)};
    bytes file = scanline_file(grey, Imath::Box2i({0, 0}, {1, 0}), Imf::DWAB_COMPRESSION);
    const std::size_t box_at = after(file, std::string_view("dataWindow\0box2i\0", 17)) + 4;
    put_int(file, box_at + 8, 8388607);
    put_int(file, box_at + 12, 255);
    cases.push_back({"a store past the limit",
                     file,
                     read_reason::size_too_large,
                     {8388608, 256, 0},
                     "picture size 8388608 x 256 has 2147483648 pixels, more than 2147483647",
                     false});
  }
  {
    // A luminance-chroma file of 10 x 6 whose window is made 8134408 pixels wide: the RGBA
    // interface would allocate 33 rows of that width before reading anything.
    std::vector<Imf::Rgba> pixels(60, Imf::Rgba(0.5f, 0.25f, 0.125f, 1.0f));
    Imf::StdOSStream out;
    {
      Imf::RgbaOutputFile file(out, Imf::Header(10, 6), Imf::WRITE_YC);
      file.setFrameBuffer(pixels.data(), 1, 10);
      file.writePixels(6);
    }
    bytes file = bytes_of(out);
    const std::size_t box_at = after(file, std::string_view("dataWindow\0box2i\0", 17)) + 4;
    put_int(file, box_at + 8, 8134407);
    cases.push_back({"luminance-chroma too wide",
                     file,
                     read_reason::exr_chroma_too_wide,
                     {8134408, 8134407},
                     "OpenEXR luminance-chroma rows of 8134408 pixels are not read; the widest "
                     "read is 8134407",
                     false});
  }
  return cases;
}

class exr_refused : public testing::TestWithParam<refused_case> {};

TEST_P(exr_refused, gives_its_reason_and_leaves_the_picture_as_it_was) {
  const refused_case& c = GetParam();
  read_result r;
  r.picture.width = 3;
  r.picture.height = 1;
  r.picture.pixels = static_cast<color*>(allocate_pixel_store(3 * sizeof(color)));
  r.picture.pixels[2] = {4.0f, 5.0f, 6.0f};
  r.picture.gamma = 2.5f;
  r.picture.exposure = 0.25f;
  color* const store = r.picture.pixels;

  // A row at a time for the cut file's sake: 4 pixels a row.
  read(c.file, r, 4);
  EXPECT_EQ(r.outcome.reason, c.reason);
  for (std::size_t i = 0; i < c.numbers.size(); ++i) {
    EXPECT_EQ(r.outcome.numbers[i], c.numbers[i]) << "number " << i;
  }
  const std::string text = read_reason_text(r.outcome);
  EXPECT_EQ(text.substr(0, c.text.size()), c.text);
  if (c.library_message) {
    EXPECT_FALSE(r.outcome.library_message.empty());
    EXPECT_EQ(text, c.text + r.outcome.library_message);
  } else {
    EXPECT_EQ(r.outcome.library_message, "");
  }
  EXPECT_EQ(r.picture.pixels, store);
  EXPECT_EQ(r.picture.pixels[2].green, 5.0f);
  EXPECT_EQ(r.picture.width, 3);
  EXPECT_EQ(r.picture.height, 1);
  EXPECT_EQ(r.picture.gamma, 2.5f);
  EXPECT_EQ(r.picture.exposure, 0.25f);
}

INSTANTIATE_TEST_SUITE_P(files, exr_refused, testing::ValuesIn(refused_cases()),
                         case_name<refused_case>);

TEST(exr_reader, a_stop_request_between_any_two_blocks_ends_the_read_and_leaves_the_picture) {
  const Imath::Box2i window({0, 0}, {3, 9});
  const std::vector<channel> channels = position_channels(window);
  // Ten rows read one at a time, and tiles of 4 x 2, five rows of them.
  Imf::Header tiled = header_of(channels, window, Imf::NO_COMPRESSION);
  tiled.setTileDescription(Imf::TileDescription(4, 2));
  Imf::StdOSStream tiled_out;
  {
    Imf::TiledOutputFile file(tiled_out, tiled);
    file.setFrameBuffer(frame_of(channels, window));
    file.writeTiles(0, file.numXTiles() - 1, 0, file.numYTiles() - 1);
  }
  const struct {
    const char* name;
    bytes file;
    int blocks;
  } files[] = {{"scanlines", scanline_file(channels, window, Imf::NO_COMPRESSION), 10},
               {"tiles", bytes_of(tiled_out), 5}};
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    for (yes_from = 1;; ++yes_from) {
      SCOPED_TRACE("yes from asking " + std::to_string(yes_from));
      ASSERT_LT(yes_from, 100) << "the reader never finished";
      read_result r;
      questions_asked = 0;
      set_stop_question(yes_from_the_nth_asking);
      read(f.file, r, 4);
      set_stop_question(nullptr);
      if (questions_asked < yes_from) {
        // Never told to stop: the picture is read.
        EXPECT_FALSE(r.outcome.refused()) << read_reason_text(r.outcome);
        break;
      }
      EXPECT_EQ(r.outcome.reason, read_reason::interrupted);
      EXPECT_EQ(r.picture.pixels, nullptr);
      EXPECT_EQ(r.picture.width, 0);
    }
    // Asked before every block, so that a long read ends within a block of a stop.
    EXPECT_GT(yes_from, f.blocks);
  }
}

}  // namespace
