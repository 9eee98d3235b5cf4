// The converter's command line: glowpeek-convert INPUT OUTPUT [options].
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "view/reprojection.h"

enum class output_format : std::uint8_t { rgbe, exr, pfm, png };
enum class png_tone : std::uint8_t { srgb, viewer };

struct convert_request {
  std::string input;
  std::string output;
  output_format format = output_format::exr;
  std::optional<map_layout> from;  // none: the file's own word, then its shape
  std::optional<map_layout> to;    // none: the other layout than the input's
  // W of a lat-long, N of a probe or of a cube's face; 0: the input's detail kept.
  std::int32_t size = 0;
  // --to cube with "{face}" in the output's name: six files, the name with each face's name in
  // place of "{face}"; without it one picture of the horizontal cross.
  bool face_files = false;
  float yaw = 0.0f, pitch = 0.0f, roll = 0.0f;  // --rotate
  // --to view: the camera's angles (degrees), horizontal field of view and size.
  float view_yaw = 0.0f, view_pitch = 0.0f, fov = 90.0f;
  std::int32_t view_width = 1024, view_height = 768;
  int samples = adaptive_samples;  // per axis: --samples N, 0 with --filter bilinear
  float exposure = 0.0f;  // in stops, for PNG output with the sRGB curve
  png_tone tone = png_tone::srgb;
  bool full_float = false;  // 32-bit OpenEXR channels
  // --info INPUT: print what the input is and holds instead of converting it; --json as JSON.
  bool info = false;
  bool json = false;
};

inline constexpr const char* convert_usage =
    "usage: glowpeek-convert INPUT OUTPUT [--from probe|latlong] [--to latlong|probe|cube|view] "
    "[--size N] [--yaw DEG] [--pitch DEG] [--fov DEG] [--width N] [--height N] "
    "[--rotate YAW[,PITCH[,ROLL]]] [--filter box|bilinear] [--samples N] [--exposure EV] "
    "[--tone srgb|viewer] [--float]\n"
    "       glowpeek-convert --info INPUT [--from probe|latlong] [--json]";

inline constexpr const char* face_pattern = "{face}";

// The request, or none with problem set to the one line that says what is wrong (without the
// usage line). args are the arguments after the program's name.
std::optional<convert_request> parse_convert_arguments(const std::vector<std::string>& args,
                                                       std::string& problem);
