// The facts behind --info: the loader reads the picture as a conversion would (the file's values,
// no display tone), the statistics come from the store as loaded, and the layout is decided as a
// conversion decides it, with its reason.
#include "app/convert_info.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "math/pixel_direction.h"

namespace {

constexpr double pi = 3.14159265358979323846;

// Any layout but latlong is named probe. That suffices here, because an input's layout is one of
// these two: --from takes no other, and the file or its shape gives no other.
const char* layout_word(map_layout layout) {
  return layout == map_layout::latlong ? "latlong" : "probe";
}

// Shortest text that reads back as the same float or double.
std::string number_text(double value, int digits) {
  // The longest text at 17 digits has 24 characters (sign, digits, point and an exponent such as
  // e-308), so 40 leaves room.
  char text[40];
  std::snprintf(text, sizeof text, "%.*g", digits, value);
  return text;
}

std::string json_number(double value, int digits) {
  // The quotes are part of the returned text, so callers append it as it is, number or string.
  if (std::isnan(value)) return "\"NaN\"";
  if (std::isinf(value)) return value > 0 ? "\"Infinity\"" : "\"-Infinity\"";
  return number_text(value, digits);
}

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, the bytes of a UTF-8 name from 0x80 up would be negative and pass for
    // control characters; as unsigned they are copied unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// An angle in degrees to four decimals, without trailing zeros or a negative zero.
std::string angle_text(double degrees) {
  char text[40];
  std::snprintf(text, sizeof text, "%.4f", degrees);
  std::string out = text;
  while (out.back() == '0') out.pop_back();
  // 90.0000 has become "90." by now and ends as "90"; the point stops the trimming, so the zero of
  // 90 survives. A tiny negative angle prints as -0.0000, is cut to "-0" and becomes "0".
  if (out.back() == '.') out.pop_back();
  return out == "-0" ? "0" : out;
}

// A column of the channels' table: right-aligned in 14 characters.
std::string cell(const std::string& text) {
  // Text of 14 characters or more still gets one space, so neighbouring columns never run
  // together, though that row then shifts to the right.
  return std::string(text.size() < 14 ? 14 - text.size() : 1, ' ') + text;
}

}  // namespace

const char* format_name(const unsigned char* start, std::size_t size) {
  // The size is tested first, so a file shorter than the magic is a plain mismatch and nothing
  // past its bytes is read.
  const auto starts_with = [&](std::initializer_list<unsigned char> magic) {
    return size >= magic.size() && std::memcmp(start, magic.begin(), magic.size()) == 0;
  };
  if (starts_with({0x76, 0x2F, 0x31, 0x01})) return "OpenEXR";
  if (starts_with({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return "PNG";
  if (starts_with({0xFF, 0xD8, 0xFF})) return "JPEG";
  // Two letters are a weak sign, so white space must follow them. strchr also finds the terminator
  // of its own string, hence the separate test against a zero byte.
  if ((starts_with({'P', 'F'}) || starts_with({'P', 'f'})) && size >= 3 &&
      std::strchr(" \t\n\v\f\r", start[2]) != nullptr && start[2] != '\0')
    return "PFM";
  if (starts_with({'B', 'M'})) return "BMP";
  // Whatever matches nothing above gets this name. run_info asks for the name only after the
  // picture has loaded, so a file that was refused is not reported under it.
  return "Radiance RGBE";
}

void viewer_angles(double x, double y, double z, double& yaw, double& pitch) {
  // hypot is never negative, which keeps pitch within -90 to 90. Only ratios count, so the
  // direction need not have unit length: (0, 1, 1) gives 45.
  pitch = std::atan2(y, std::hypot(x, z)) * 180.0 / pi;
  // Straight up or down: every yaw looks there; 0 is the one named.
  yaw = (x == 0.0 && z == 0.0) ? 0.0 : std::atan2(-x, z) * 180.0 / pi;
  // For (0, 0, -1) the negated x is -0, and atan2 then returns minus pi; the range is open at
  // -180, so the same direction is named 180.
  if (yaw == -180.0) yaw = 180.0;
  // -0 compares equal to 0 and is replaced; otherwise the JSON would print it as "-0" when looking
  // straight ahead.
  if (yaw == 0.0) yaw = 0.0;  // no -0
}

std::string info_text(const picture_info& info) {
  std::string out;
  out += "file          " + info.file + "\n";
  out += "format        " + info.format + "\n";
  out += "size          " + std::to_string(info.width) + " x " + std::to_string(info.height) + "\n";
  out += "projection    " +
         (info.layout ? std::string(layout_word(*info.layout)) + " (" + info.layout_reason + ")"
                      : info.layout_reason) +
         "\n";
  // The 12 spaces match the width to which row pads its names, so the headings stand over their
  // columns.
  out += "            " + cell("red") + cell("green") + cell("blue") + "\n";
  const auto& ch = info.statistics.channels;
  // value picks one fact out of a channel's statistics and returns it as text; row calls it once
  // per channel.
  const auto row = [&](const char* name, auto value) {
    std::string line = name;
    line.resize(12, ' ');
    for (const channel_statistics& c : ch) line += cell(value(c));
    out += line + "\n";
  };
  row("min", [](const channel_statistics& c) { return number_text(c.min, 9); });
  row("max", [](const channel_statistics& c) { return number_text(c.max, 9); });
  row("mean", [](const channel_statistics& c) { return number_text(c.mean, 9); });
  row("NaN", [](const channel_statistics& c) { return std::to_string(c.nan_count); });
  row("infinite", [](const channel_statistics& c) { return std::to_string(c.infinite_count); });
  row("negative", [](const channel_statistics& c) { return std::to_string(c.negative_count); });
  const picture_statistics& s = info.statistics;
  out += "brightest     ";
  // A negative x marks that there is no brightest pixel. The text ends here, as there is no
  // position or direction to give.
  if (s.luminance_max_x < 0) {
    out += "none (no pixel without NaN)\n";
    return out;
  }
  out += "luminance " + number_text(s.luminance_max, 9) + " at pixel (" +
         std::to_string(s.luminance_max_x) + ", " + std::to_string(s.luminance_max_y) + ")\n";
  out += "direction     ";
  if (info.yaw && info.pitch) {
    out += "yaw " + angle_text(*info.yaw) + ", pitch " + angle_text(*info.pitch) + "\n";
  } else {
    out += "unknown without a projection\n";
  }
  return out;
}

std::string info_json(const picture_info& info) {
  std::string out = "{\n";
  out += "  \"file\": " + json_string(info.file) + ",\n";
  out += "  \"format\": " + json_string(info.format) + ",\n";
  out += "  \"width\": " + std::to_string(info.width) + ",\n";
  out += "  \"height\": " + std::to_string(info.height) + ",\n";
  // null goes out without quotes, so a reader can tell a missing layout from a name; the reason
  // that follows is a string either way.
  out += "  \"projection\": " +
         (info.layout ? json_string(layout_word(*info.layout)) : std::string("null")) + ",\n";
  out += "  \"projection_reason\": " + json_string(info.layout_reason) + ",\n";
  out += "  \"channels\": {\n";
  // The names must keep the order of the statistics' channels, as one index serves both.
  const char* names[3] = {"red", "green", "blue"};
  for (int i = 0; i < 3; ++i) {
    const channel_statistics& c = info.statistics.channels[i];
    // 9 digits tell any two floats apart and 17 any two doubles, so the mean is written longer
    // here than in the text form.
    out += std::string("    \"") + names[i] + "\": {\"min\": " + json_number(c.min, 9) +
           ", \"max\": " + json_number(c.max, 9) + ", \"mean\": " + json_number(c.mean, 17) +
           ", \"nan\": " + std::to_string(c.nan_count) +
           ", \"infinite\": " + std::to_string(c.infinite_count) +
           ", \"negative\": " + std::to_string(c.negative_count) + "}" + (i < 2 ? "," : "") + "\n";
  }
  out += "  },\n";
  const picture_statistics& s = info.statistics;
  // This way out closes the outer object itself, since it skips the closing brace at the end.
  if (s.luminance_max_x < 0) {
    out += "  \"brightest\": null\n}\n";
    return out;
  }
  // Without a layout the brightest pixel still has its x and y, while yaw and pitch become null.
  const auto optional_number = [](const std::optional<double>& v) {
    return v ? json_number(*v, 17) : std::string("null");
  };
  out += "  \"brightest\": {\"luminance\": " + json_number(s.luminance_max, 17) +
         ", \"x\": " + std::to_string(s.luminance_max_x) +
         ", \"y\": " + std::to_string(s.luminance_max_y) +
         ", \"yaw\": " + optional_number(info.yaw) + ", \"pitch\": " + optional_number(info.pitch) +
         "}\n";
  out += "}\n";
  return out;
}
