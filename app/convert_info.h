// glowpeek-convert --info: what a picture file is and holds, without converting it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "picture/picture_statistics.h"
#include "view/reprojection.h"

struct picture_info {
  std::string file;
  std::string format;  // "OpenEXR", "PNG", "JPEG", "PFM", "BMP", "Radiance RGBE"
  std::int32_t width = 0, height = 0;
  std::optional<map_layout> layout;  // none: neither the file nor its shape says
  std::string layout_reason;         // why that layout, or what is needed
  picture_statistics statistics;
  // The brightest pixel's direction as the viewer's yaw and pitch (degrees) at which the view's
  // centre shows it; none without a layout or a brightest pixel.
  std::optional<double> yaw, pitch;
};

// The name of the format whose first bytes begin the file (the loader's own rule), from up to
// size bytes of its start.
const char* format_name(const unsigned char* start, std::size_t size);

// The viewer's yaw and pitch (degrees, yaw in (-180, 180], pitch in [-90, 90]) at which its
// camera, Ry(yaw) Rx(pitch), looks along the environment's direction (x, y, z): the inverse of
// the view centre's direction (-sin yaw cos pitch, sin pitch, cos yaw cos pitch).
void viewer_angles(double x, double y, double z, double& yaw, double& pitch);

// Aligned text, a line a fact, the channels in columns.
std::string info_text(const picture_info& info);

// One JSON object. Numbers that JSON cannot hold are the strings "NaN", "Infinity" and
// "-Infinity", which JavaScript's Number() and Python's float() read back; a missing layout or
// direction is null.
std::string info_json(const picture_info& info);
