// Files of the floating-point formats that the whole-program tests open, made here from known
// values: OpenEXR by the OpenEXR library's own writer, PFM byte by byte. (PNG and JPEG files come
// from libpng's and libjpeg's writers, tests/picture/encoded_pictures.h.)
#pragma once

#include <ImathBox.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <ImfStandardAttributes.h>
#include <ImfStdIO.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/straight_view.h"

// A single-part scanline file of R, G and B float channels, uncompressed so that its length
// follows from its size; with an envmap attribute of latitude-longitude when latlong.
inline std::string exr_file(const straight_picture& p, bool latlong = false) {
  const Imath::Box2i window({0, 0}, {p.width - 1, p.height - 1});
  Imf::Header header(window, window);
  header.compression() = Imf::NO_COMPRESSION;
  for (const char* name : {"R", "G", "B"}) header.channels().insert(name, Imf::Channel(Imf::FLOAT));
  if (latlong) Imf::addEnvmap(header, Imf::ENVMAP_LATLONG);
  Imf::FrameBuffer frame;
  const std::size_t pixel = 3 * sizeof(float);
  const std::size_t row = pixel * static_cast<std::size_t>(p.width);
  auto* base = const_cast<char*>(reinterpret_cast<const char*>(p.rgb.data()));
  frame.insert("R", Imf::Slice(Imf::FLOAT, base, pixel, row));
  frame.insert("G", Imf::Slice(Imf::FLOAT, base + sizeof(float), pixel, row));
  frame.insert("B", Imf::Slice(Imf::FLOAT, base + 2 * sizeof(float), pixel, row));
  Imf::StdOSStream out;
  {
    Imf::OutputFile file(out, header);
    file.setFrameBuffer(frame);
    file.writePixels(p.height);
  }
  return out.str();
}

// A "PF" file with big-endian floats (a positive scale): rows from the bottom, as the format
// stores them.
inline std::string pfm_file(const straight_picture& p) {
  std::string file = "PF\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n1.0\n";
  for (int y = p.height - 1; y >= 0; --y) {
    for (int i = 0; i < 3 * p.width; ++i) {
      const auto bits = std::bit_cast<std::uint32_t>(
          p.rgb[static_cast<std::size_t>(y) * 3 * static_cast<std::size_t>(p.width) +
                static_cast<std::size_t>(i)]);
      for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<char>(bits >> shift));
    }
  }
  return file;
}
