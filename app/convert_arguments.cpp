// Parsing of the converter's arguments: two file names in order, options anywhere. Every number
// is checked in full (no trailing text, finite, in range) so that a typing error is refused
// instead of read as something else.
#include "app/convert_arguments.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

// strtod stops at the first character it cannot use, so "1.5x" leaves end on the x and "abc"
// leaves it at the start; both are refused. value is written only on success.
bool parse_float(const std::string& text, float& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  // strtod reports a range error through errno but never clears it, so an old error left there
  // would refuse a good number.
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  // strtod also reads "inf" and "nan", which isfinite refuses. The limit of 1e30 lies well below
  // the largest float, about 3.4e38, so the cast that follows cannot overflow.
  if (*end != '\0' || errno != 0 || !std::isfinite(v) || std::fabs(v) > 1e30) return false;
  value = static_cast<float>(v);
  return true;
}

bool parse_count(const std::string& text, long low, long high, long& value) {
  // strtol would accept a sign by itself; a count takes none, so "+5" is refused.
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  // Both limits are allowed values: with 2 and 65536, "65536" passes and "65537" does not. On
  // refusal value keeps what the caller put there.
  if (*end != '\0' || errno != 0 || v < low || v > high) return false;
  value = v;
  return true;
}

// With output false, "view" and "cube" give no layout, so --from cube ends as a bad value.
std::optional<map_layout> layout_named(const std::string& name, bool output) {
  if (name == "latlong") return map_layout::latlong;
  if (name == "probe") return map_layout::probe;
  if (output && name == "view") return map_layout::view;
  if (output && name == "cube") return map_layout::cube;
  return std::nullopt;
}

std::optional<output_format> format_of(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  const std::size_t slash = name.rfind('/');
  // A dot before the last slash belongs to a directory: "maps.d/out" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::nullopt;
  std::string extension = name.substr(dot + 1);
  // tolower is undefined for negative values other than EOF, which a signed char gives for bytes
  // from 0x80, hence the cast. Lower case lets "A.EXR" match.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == "hdr" || extension == "pic") return output_format::rgbe;
  if (extension == "exr") return output_format::exr;
  if (extension == "pfm") return output_format::pfm;
  if (extension == "png") return output_format::png;
  return std::nullopt;
}

// Yaw, then optionally pitch and roll, separated by commas.
bool parse_rotation(const std::string& text, convert_request& request) {
  // The pointers stand in the order of the numbers. With "30,10" the first round stores yaw 30 and
  // moves start to 3; the second stores pitch 10, finds no further comma and returns, and roll
  // keeps its value.
  float* targets[3] = {&request.yaw, &request.pitch, &request.roll};
  std::size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    const std::size_t comma = text.find(',', start);
    const std::string part =
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // An empty part, as in "30,", is refused here. Yaw may be stored already by then, but the
    // caller drops the whole request.
    if (!parse_float(part, *targets[i])) return false;
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
  // Reached when a comma follows the third number, as in "1,2,3,4".
  return false;
}

}  // namespace

std::optional<convert_request> parse_convert_arguments(const std::vector<std::string>& args,
                                                       std::string& problem) {
  convert_request request;
  std::vector<std::string> files;
  bool bilinear = false, samples_given = false;
  std::vector<std::string> view_options;
  std::vector<std::string> given;  // the options other than --info, in order
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A single dash does not make an option: "-" and "-a.exr" are file names, while a bare "--"
    // goes on and is refused as unknown.
    if (arg.size() < 2 || arg[0] != '-' || arg[1] != '-') {
      files.push_back(arg);
      continue;
    }
    if (arg == "--float" || arg == "--info" || arg == "--json") {
      (arg == "--float" ? request.full_float : arg == "--info" ? request.info : request.json) =
          true;
      if (arg != "--info") given.push_back(arg);
      continue;
    }
    // Every other option takes a value.
    const bool view_option = arg == "--yaw" || arg == "--pitch" || arg == "--fov" ||
                             arg == "--width" || arg == "--height";
    // The name is checked before the value is looked for, so a misspelt last option is reported as
    // unknown, not as lacking a value.
    if (arg != "--from" && arg != "--to" && arg != "--size" && arg != "--rotate" &&
        arg != "--filter" && arg != "--samples" && arg != "--exposure" && arg != "--tone" &&
        !view_option) {
      problem = "unknown option " + arg;
      return std::nullopt;
    }
    if (i + 1 == args.size()) {
      problem = arg + " needs a value";
      return std::nullopt;
    }
    // Stepping i takes the value out of the loop's sight, so it is not read as a file name. It may
    // begin with a dash: --yaw -30 works, and --yaw --pitch is a bad value for --yaw.
    const std::string& value = args[++i];
    given.push_back(arg);
    bool good = true;
    long count = 0;
    if (view_option) view_options.push_back(arg);
    if (arg == "--from") {
      request.from = layout_named(value, false);
      good = request.from.has_value();
    } else if (arg == "--to") {
      request.to = layout_named(value, true);
      good = request.to.has_value();
    } else if (arg == "--size") {
      // A refused count leaves 0 in the request, which does no harm because the check after this
      // chain returns none.
      good = parse_count(value, 2, 65536, count);
      request.size = static_cast<std::int32_t>(count);
    } else if (arg == "--yaw") {
      good = parse_float(value, request.view_yaw);
    } else if (arg == "--pitch") {
      good = parse_float(value, request.view_pitch);
    } else if (arg == "--fov") {
      // A pinhole sees less than half the sphere across.
      good = parse_float(value, request.fov) && request.fov > 0.0f && request.fov < 179.0f;
    } else if (arg == "--width" || arg == "--height") {
      good = parse_count(value, 1, 65536, count);
      (arg == "--width" ? request.view_width : request.view_height) =
          static_cast<std::int32_t>(count);
    } else if (arg == "--rotate") {
      good = parse_rotation(value, request);
    } else if (arg == "--filter") {
      // When --filter is repeated the last one counts, so box after bilinear clears the flag.
      good = value == "box" || value == "bilinear";
      bilinear = value == "bilinear";
    } else if (arg == "--samples") {
      // 0 is refused as a number of samples because the request uses it to mean bilinear.
      good = parse_count(value, 1, 64, count);
      request.samples = static_cast<int>(count);
      samples_given = true;
    } else if (arg == "--exposure") {
      good = parse_float(value, request.exposure);
    } else if (arg == "--tone") {
      good = value == "srgb" || value == "viewer";
      request.tone = value == "viewer" ? png_tone::viewer : png_tone::srgb;
    }
    if (!good) {
      problem = "bad value for " + arg + ": " + value;
      return std::nullopt;
    }
  }

  // Rules between options wait until every argument is read, so the order in which they were typed
  // does not matter.
  if (request.info) {
    for (const std::string& option : given) {
      if (option != "--from" && option != "--json") {
        problem = option + " is not for --info";
        return std::nullopt;
      }
    }
    if (files.size() != 1) {
      problem = files.empty() ? "--info needs an INPUT file"
                              : "--info takes one file name: " + files[1];
      return std::nullopt;
    }
    request.input = files[0];
    // Returns before the output's checks: output stays empty and format keeps its default.
    return request;
  }
  if (request.json) {
    problem = "--json is for --info";
    return std::nullopt;
  }
  if (files.size() != 2) {
    problem = files.size() < 2 ? "an INPUT and an OUTPUT file are needed"
                               : "more than two file names: " + files[2];
    return std::nullopt;
  }
  request.input = files[0];
  request.output = files[1];
  const std::optional<output_format> format = format_of(request.output);
  if (!format) {
    problem = request.output + ": the name ends in none of .hdr, .exr, .pfm, .png";
    return std::nullopt;
  }
  request.format = *format;
  // This needs both flags rather than the value of samples, which has a default even when the
  // option is absent.
  if (bilinear && samples_given) {
    problem = "--samples is for the box filter, not --filter bilinear";
    return std::nullopt;
  }
  // An empty optional equals no layout, so without --to this is false and the view's options are
  // refused.
  const bool view = request.to == map_layout::view;
  if (!view && !view_options.empty()) {
    problem = view_options.front() + " is for --to view";
    return std::nullopt;
  }
  // 0 can only mean that --size was not given, since its smallest accepted value is 2.
  if (view && request.size != 0) {
    problem = "--size is not for --to view; it takes --width and --height";
    return std::nullopt;
  }
  // The whole path is searched, directories included. The marker needs --to cube spelled out, as
  // an empty request.to fails the next test too.
  request.face_files = request.output.find(face_pattern) != std::string::npos;
  if (request.face_files && request.to != map_layout::cube) {
    problem = std::string(face_pattern) + " in the output's name is for --to cube";
    return std::nullopt;
  }
  // Done after the loop so that bilinear holds whatever the order of the options.
  if (bilinear) request.samples = 0;
  return request;
}
