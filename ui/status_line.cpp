/*
 * Turns a status_line_state into one line of text, keeping nothing between calls. The fields are
 * appended in display order with small helpers for names, angles and factors, and the pointer's
 * part comes last so that its coming and going does not move the others.
 */
#include "ui/status_line.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

namespace {

const char* mode_name(std::int32_t mode) {
  switch (mode) {
    case 0:
      return "whole picture";
    case 1:
      return "light probe";
    case 2:
      return "panorama";
    default:
      return "no view";
  }
}

// The base name, with every control character (a newline would make a second line, an escape a
// text sequence) replaced.
std::string shown_name(const std::string& file_name) {
  const std::size_t slash = file_name.rfind('/');
  std::string name = slash == std::string::npos ? file_name : file_name.substr(slash + 1);
  for (char& c : name) {
    // Where char is signed, the bytes of a UTF-8 letter are negative; without the cast they would
    // pass the test below 0x20 and turn into "?".
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  return name;
}

// Degrees with one decimal; a value that rounds to zero from below shows as 0.0, not -0.0.
std::string degrees(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", value);
  // For example, -0.04 prints as "-0.0".
  if (std::strcmp(text, "-0.0") == 0) return "0.0";
  return text;
}

std::string significant(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.4g", value);
  return text;
}

}  // namespace

double horizontal_field_of_view(std::int32_t view_width, float focal_length) {
  const double half = static_cast<double>(view_width) * 0.5;
  // A view 800 wide at focal length 400 gives atan(400 / 400), 45 degrees, doubled to 90.
  return 2.0 * std::atan(half / static_cast<double>(focal_length)) * 180.0 / std::numbers::pi;
}

std::string status_line_text(const status_line_state& state) {
  const std::string dot = " \u00B7 ";
  std::string text = shown_name(state.file_name);
  text += dot + std::to_string(state.width) + " \u00D7 " + std::to_string(state.height) + " " +
          state.format;
  text += dot + mode_name(state.mode);
  text += dot + degrees(horizontal_field_of_view(state.view_width, state.focal_length)) + "\u00B0";
  text += dot + "yaw " + degrees(state.yaw) + "\u00B0 pitch " + degrees(state.pitch) + "\u00B0";
  // Negative steps darken: -1 gives 0.5, and 0 gives 1.
  text += dot + "\u00D7" + significant(std::ldexp(1.0, state.brightness_steps));
  if (state.pointer_on_view) {
    const pixel_value& p = state.pointer;
    text += "  |  (" + std::to_string(p.x) + ", " + std::to_string(p.y) + ") R " +
            significant(p.red) + " G " + significant(p.green) + " B " + significant(p.blue) +
            " L " + significant(p.luminance);
  }
  return text;
}
