// Writes the seed files of the OpenEXR and PFM fuzz targets: small pictures of each kind that
// the readers take apart, OpenEXR files through the OpenEXR library's own writers, PFM files
// byte by byte. The seeds in fuzz/corpus/exr_reader and fuzz/corpus/pfm_reader (and those of
// their formats in fuzz/corpus/load) are this program's output:
//
//   make_fuzz_seeds FOLDER    writes FOLDER/exr_reader/*.exr and FOLDER/pfm_reader/*.pfm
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
#include <ImfTiledOutputFile.h>
#include <half.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One channel's values for a width x height window, row by row, as floats; written as the
// channel's own type.
struct channel_values {
  std::string name;
  // Decides which of the three vectors below the frame buffer points at; make_channels fills every
  // one of them whatever the type is.
  Imf::PixelType type;
  std::vector<float> values;
  // Storage for the type actually written.
  std::vector<half> halves;
  std::vector<std::uint32_t> uints;
};

// A value that varies across the picture and is not exact in binary.
float value_at(int x, int y, int channel) {
  // The first sample of the first channel is 0.1; the last of the third channel in a 5 x 4 window
  // is 0.5 + 1.11 + 0.1 = 1.71.
  return 0.1f * static_cast<float>(x + 1) + 0.37f * static_cast<float>(y) +
         0.05f * static_cast<float>(channel);
}

// Gives one entry per name, in the order of names. The position in that list goes into value_at,
// so each channel gets samples of its own.
std::vector<channel_values> make_channels(const std::vector<std::string>& names,
                                          Imf::PixelType type, int width, int height) {
  std::vector<channel_values> channels;
  for (std::size_t c = 0; c < names.size(); ++c) {
    channel_values v{names[c], type, {}, {}, {}};
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const float f = value_at(x, y, static_cast<int>(c));
        v.values.push_back(f);
        v.halves.push_back(half(f));
        // Scaled before the cut to an integer: fractions such as 0.1 and 0.9 would both become 0
        // otherwise, where 0.1 now gives 10.
        v.uints.push_back(static_cast<std::uint32_t>(f * 100.0f));
      }
    }
    channels.push_back(std::move(v));
  }
  return channels;
}

// The slices hold pointers into the channels' vectors, not copies. The channels must therefore
// stay alive and unresized until the pixels are written.
Imf::FrameBuffer frame_for(std::vector<channel_values>& channels, const Imath::Box2i& window) {
  Imf::FrameBuffer frame;
  for (channel_values& c : channels) {
    // The three pointer types have no common type, so each branch is cast for the conditional to
    // compile.
    const void* base = c.type == Imf::HALF   ? static_cast<const void*>(c.halves.data())
                       : c.type == Imf::UINT ? static_cast<const void*>(c.uints.data())
                                             : static_cast<const void*>(c.values.data());
    // Make shifts the base so that the window's min corner falls on element 0: with a window from
    // (-3, 7), pixel (-3, 7) reads the first sample.
    frame.insert(c.name, Imf::Slice::Make(c.type, base, window));
  }
  return frame;
}

// Display window and data window are the same here. Built from the same channel list as
// frame_for's slices, the header agrees with them in names and types.
Imf::Header header_for(const std::vector<channel_values>& channels, const Imath::Box2i& window,
                       Imf::Compression compression) {
  Imf::Header header(window, window);
  header.compression() = compression;
  for (const channel_values& c : channels) header.channels().insert(c.name, Imf::Channel(c.type));
  return header;
}

void write_scanline(const fs::path& file, const std::vector<std::string>& names,
                    Imf::PixelType type, const Imath::Box2i& window, Imf::Compression compression,
                    bool latlong = false) {
  // Both corners of a Box2i belong to the window, hence the + 1: (0, 0) to (4, 3) is 5 x 4 pixels.
  const int width = window.max.x - window.min.x + 1;
  const int height = window.max.y - window.min.y + 1;
  auto channels = make_channels(names, type, width, height);
  Imf::Header header = header_for(channels, window, compression);
  // Must come before the output file is made, since its constructor writes the header.
  if (latlong) Imf::addEnvmap(header, Imf::ENVMAP_LATLONG);
  Imf::OutputFile out(file.c_str(), header);
  out.setFrameBuffer(frame_for(channels, window));
  // A count of scan lines, not a last y: the window from y 7 to 9 takes 3, beginning at 7.
  out.writePixels(height);
}

// Tiles of 4 x 3 do not divide the 7 x 5 picture evenly: it takes 2 x 2 tiles, the right ones 3
// wide and the lower ones 2 high.
void write_tiled(const fs::path& file, Imf::LevelMode mode, Imf::Compression compression) {
  const Imath::Box2i window({0, 0}, {6, 4});
  auto channels = make_channels({"R", "G", "B"}, Imf::HALF, 7, 5);
  Imf::Header header = header_for(channels, window, compression);
  header.setTileDescription(Imf::TileDescription(4, 3, mode));
  Imf::TiledOutputFile out(file.c_str(), header);
  out.setFrameBuffer(frame_for(channels, window));
  for (int ly = 0; ly < out.numYLevels(); ++ly) {
    for (int lx = 0; lx < out.numXLevels(); ++lx) {
      // Outside a ripmap, a level exists only where both numbers are equal. The mipmap here has
      // (0, 0), (1, 1) and (2, 2), while the ripmap has all 9 pairs.
      if (mode != Imf::RIPMAP_LEVELS && lx != ly) continue;
      // Every level from the same buffer: its first rows and columns.
      out.writeTiles(0, out.numXTiles(lx) - 1, 0, out.numYTiles(ly) - 1, lx, ly);
    }
  }
}

void write_two_parts(const fs::path& file) {
  const Imath::Box2i window({0, 0}, {3, 2});
  auto depth = make_channels({"Z"}, Imf::FLOAT, 4, 3);
  auto colour = make_channels({"R", "G", "B"}, Imf::HALF, 4, 3);
  std::vector<Imf::Header> headers{header_for(depth, window, Imf::ZIP_COMPRESSION),
                                   header_for(colour, window, Imf::ZIP_COMPRESSION)};
  // A file of several parts needs a name of its own and a type in each header, set before the file
  // is made.
  headers[0].setName("depth");
  headers[0].setType(Imf::SCANLINEIMAGE);
  headers[1].setName("colour");
  headers[1].setType(Imf::SCANLINEIMAGE);
  Imf::MultiPartOutputFile out(file.c_str(), headers.data(), 2);
  // The part number is the index into headers, so part 0 must get the depth buffer. Each part
  // counts its own scan lines, hence 3 for each.
  Imf::OutputPart first(out, 0);
  first.setFrameBuffer(frame_for(depth, window));
  first.writePixels(3);
  Imf::OutputPart second(out, 1);
  second.setFrameBuffer(frame_for(colour, window));
  second.writePixels(3);
}

void write_subsampled(const fs::path& file) {
  const Imath::Box2i window({0, 0}, {3, 3});
  Imf::Header header(window, window);
  // Sampled at every second x and y, the 4 x 4 window has 2 x 2 samples per channel. The three
  // channels share these four values.
  std::vector<half> values(4, half(0.5f));
  Imf::FrameBuffer frame;
  for (const char* name : {"R", "G", "B"}) {
    header.channels().insert(name, Imf::Channel(Imf::HALF, 2, 2));
    // The strides step from sample to sample, not from pixel to pixel: pixel (2, 2) is sample (1,
    // 1), element 1 + 2 = 3.
    frame.insert(name, Imf::Slice(Imf::HALF, reinterpret_cast<char*>(values.data()), sizeof(half),
                                  2 * sizeof(half), 2, 2));
  }
  Imf::OutputFile out(file.c_str(), header);
  out.setFrameBuffer(frame);
  // Counts the window's rows, including those between samples.
  out.writePixels(4);
}

void write_luminance_chroma(const fs::path& file) {
  const int width = 6, height = 4;
  std::vector<Imf::Rgba> pixels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const float k = value_at(x, y, 0);
      // Unequal factors keep the pixels from being grey, so that the chroma channels carry
      // something.
      pixels.emplace_back(0.8f * k, 0.4f * k, 0.2f * k, 1.0f);
    }
  }
  Imf::RgbaOutputFile out(file.c_str(), width, height, Imf::WRITE_YC);
  // These strides count pixels, not bytes, unlike those of a Slice.
  out.setFrameBuffer(pixels.data(), 1, width);
  out.writePixels(height);
}

void put_bytes(const fs::path& file, const std::string& bytes) {
  // Binary, so that no system translates the line ends in the headers or bytes among the floats
  // that look like them.
  std::ofstream out(file, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A PFM file: header text, then the given floats in the given byte order.
std::string pfm(const std::string& header, const std::vector<float>& values, bool little) {
  std::string out = header;
  for (float f : values) {
    unsigned char b[4];
    std::memcpy(b, &f, 4);
    // Reverses the four bytes as copied from memory: on a little-endian machine 0.5f is 00 00 00
    // 3F and becomes 3F 00 00 00. The comma keeps both swaps under the if.
    if (!little) std::swap(b[0], b[3]), std::swap(b[1], b[2]);
    out.append(reinterpret_cast<const char*>(b), 4);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const fs::path exr = fs::path(argv[1]) / "exr_reader";
  const fs::path pfm_dir = fs::path(argv[1]) / "pfm_reader";
  // The folders must exist before the writers open files in them; ones already there are kept.
  fs::create_directories(exr);
  fs::create_directories(pfm_dir);

  const Imath::Box2i small({0, 0}, {4, 3});
  const std::vector<std::string> rgb{"R", "G", "B"};
  const std::pair<const char*, Imf::Compression> compressions[] = {
      {"none", Imf::NO_COMPRESSION},   {"rle", Imf::RLE_COMPRESSION},
      {"zips", Imf::ZIPS_COMPRESSION}, {"zip", Imf::ZIP_COMPRESSION},
      {"piz", Imf::PIZ_COMPRESSION},   {"pxr24", Imf::PXR24_COMPRESSION},
      {"b44", Imf::B44_COMPRESSION},   {"b44a", Imf::B44A_COMPRESSION},
      {"dwaa", Imf::DWAA_COMPRESSION}, {"dwab", Imf::DWAB_COMPRESSION}};
  for (const auto& [name, compression] : compressions) {
    write_scanline(exr / ("rgb_half_" + std::string(name) + ".exr"), rgb, Imf::HALF, small,
                   compression);
  }
  write_scanline(exr / "rgb_float_zip.exr", rgb, Imf::FLOAT, small, Imf::ZIP_COMPRESSION);
  write_scanline(exr / "rgb_uint_none.exr", rgb, Imf::UINT, small, Imf::NO_COMPRESSION);
  write_scanline(exr / "rgba_alpha_ignored.exr", {"A", "B", "G", "R"}, Imf::HALF, small,
                 Imf::NO_COMPRESSION);
  // The dot puts three channels into a layer named diffuse, while Z stays outside it.
  write_scanline(exr / "layer_diffuse.exr", {"diffuse.B", "diffuse.G", "diffuse.R", "Z"}, Imf::HALF,
                 small, Imf::RLE_COMPRESSION);
  write_scanline(exr / "grey_y.exr", {"Y"}, Imf::FLOAT, small, Imf::NO_COMPRESSION);
  write_scanline(exr / "depth_only.exr", {"Z"}, Imf::FLOAT, small, Imf::NO_COMPRESSION);
  // 5 x 3 pixels whose first column is negative and whose first row is not 0.
  write_scanline(exr / "window_offset.exr", rgb, Imf::HALF, Imath::Box2i({-3, 7}, {1, 9}),
                 Imf::NO_COMPRESSION);
  write_scanline(exr / "latlong.exr", rgb, Imf::HALF, small, Imf::NO_COMPRESSION, true);
  write_tiled(exr / "tiled_one_level.exr", Imf::ONE_LEVEL, Imf::NO_COMPRESSION);
  write_tiled(exr / "tiled_mipmap_zip.exr", Imf::MIPMAP_LEVELS, Imf::ZIP_COMPRESSION);
  write_tiled(exr / "tiled_ripmap.exr", Imf::RIPMAP_LEVELS, Imf::RLE_COMPRESSION);
  write_two_parts(exr / "two_parts.exr");
  write_subsampled(exr / "subsampled.exr");
  write_luminance_chroma(exr / "luminance_chroma.exr");

  // Six floats fill two colour pixels or six grey ones. 3.0e8 is beyond the range of a half, and
  // -0.0 differs from 0 just in its sign bit.
  const std::vector<float> six{0.5f, -1.25f, 3.0e8f, 0.1f, 2.0f, -0.0f};
  // In PFM a negative scale means little-endian samples and a positive one big-endian, so the
  // header's sign and the last argument have to agree.
  put_bytes(pfm_dir / "colour_little.pfm", pfm("PF\n2 1\n-1.0\n", six, true));
  put_bytes(pfm_dir / "colour_big.pfm", pfm("PF\n1 2\n1.0\n", six, false));
  put_bytes(pfm_dir / "grey_little.pfm", pfm("Pf\n3 2\n-1\n", six, true));
  // Mixes spaces, a tab and a carriage return between the header's fields, with a scale other than
  // 1.
  put_bytes(pfm_dir / "grey_spaces.pfm", pfm("Pf \r\n 2\t3  4.0\n", six, false));
  // Claims 2 x 2 colour pixels, 12 floats, but holds 6.
  put_bytes(pfm_dir / "cut.pfm", pfm("PF\n2 2\n-1.0\n", six, true));
  // Claims 432,000,000 floats, about 1.7 GB, in front of 24 bytes of samples.
  put_bytes(pfm_dir / "huge_claim.pfm", pfm("PF\n12000 12000\n-1.0\n", six, true));
  // The scale is not a number, though there are more than the 3 floats that one colour pixel
  // takes.
  put_bytes(pfm_dir / "bad_scale.pfm", pfm("PF\n1 1\n-x\n", six, true));
  return 0;
}
