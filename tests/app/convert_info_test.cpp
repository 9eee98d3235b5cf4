// glowpeek-convert --info as a child process: the facts of small pictures built here, as aligned
// text and as JSON (read back by a strict little parser of the test's own), the brightest pixel's
// direction worked out by hand in the viewer's terms, and the statuses of its misuse.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/byte_file.h"
#include "tests/support/child_environment.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_folder.h"

namespace {

using namespace std::chrono_literals;

struct run_result {
  int status;
  std::string output, error;
};

run_result run(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {"glowpeek-convert"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  child_process child(GLOWPEEK_CONVERT_BINARY, argv, child_environment(std::nullopt),
                      child_process::standard_output::captured,
                      child_process::standard_error::captured);
  const int status = child.wait(120s);
  return {status, child.output(), child.error_output()};
}

struct pixel_value {
  int x, y;
  float r, g, b;
};

// A PFM file of width x height pixels of (0.5, 0.25, 0.125) but for the ones listed.
void write_pfm(const std::string& name, int width, int height,
               const std::vector<pixel_value>& special) {
  std::string bytes = "PF\n" + std::to_string(width) + " " + std::to_string(height) + "\n-1.0\n";
  for (int y = height - 1; y >= 0; --y) {  // bottom row first
    for (int x = 0; x < width; ++x) {
      float v[3] = {0.5f, 0.25f, 0.125f};
      for (const pixel_value& p : special) {
        if (p.x == x && p.y == y) v[0] = p.r, v[1] = p.g, v[2] = p.b;
      }
      char raw[12];
      std::memcpy(raw, v, 12);
      bytes.append(raw, 12);
    }
  }
  write_bytes(name, bytes);
}

// JSON as the standard has it: objects, arrays, strings with their escapes, numbers, true, false
// and null, nothing after the value but white space. A syntax error leaves the parse empty.
struct json {
  enum class kind { null, boolean, number, string, array, object } type = kind::null;
  double number = 0.0;
  std::string text;
  std::vector<json> items;
  std::map<std::string, json> members;

  const json& operator[](const std::string& key) const {
    static const json missing;
    const auto found = members.find(key);
    return found == members.end() ? missing : found->second;
  }
};

class json_parser {
 public:
  explicit json_parser(const std::string& text) : s_(text) {}

  std::optional<json> parse() {
    json value;
    if (!parse_value(value)) return std::nullopt;
    skip();
    if (at_ != s_.size()) return std::nullopt;
    return value;
  }

 private:
  void skip() {
    while (at_ < s_.size() && std::strchr(" \t\r\n", s_[at_]) != nullptr && s_[at_] != '\0') ++at_;
  }
  bool literal(const char* word) {
    const std::size_t n = std::strlen(word);
    if (s_.compare(at_, n, word) != 0) return false;
    at_ += n;
    return true;
  }
  bool parse_string(std::string& out) {
    if (at_ >= s_.size() || s_[at_] != '"') return false;
    ++at_;
    while (at_ < s_.size() && s_[at_] != '"') {
      const char c = s_[at_++];
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= s_.size()) return false;
      const char e = s_[at_++];
      if (e == 'u') {
        if (at_ + 4 > s_.size()) return false;
        for (int i = 0; i < 4; ++i)
          if (!std::isxdigit(static_cast<unsigned char>(s_[at_ + i]))) return false;
        out += static_cast<char>(std::stoi(s_.substr(at_, 4), nullptr, 16));
        at_ += 4;
      } else if (std::strchr("\"\\/bfnrt", e) != nullptr && e != '\0') {
        out += e;
      } else {
        return false;
      }
    }
    if (at_ >= s_.size()) return false;
    ++at_;
    return true;
  }
  bool parse_number(double& out) {
    // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
    const std::size_t begin = at_;
    const auto digits = [&] {
      const std::size_t from = at_;
      while (at_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[at_]))) ++at_;
      return at_ > from;
    };
    if (at_ < s_.size() && s_[at_] == '-') ++at_;
    if (at_ < s_.size() && s_[at_] == '0') {
      ++at_;
    } else if (!digits()) {
      return false;
    }
    if (at_ < s_.size() && s_[at_] == '.') {
      ++at_;
      if (!digits()) return false;
    }
    if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
      ++at_;
      if (at_ < s_.size() && (s_[at_] == '+' || s_[at_] == '-')) ++at_;
      if (!digits()) return false;
    }
    out = std::stod(s_.substr(begin, at_ - begin));
    return true;
  }
  bool parse_value(json& v) {
    skip();
    if (at_ >= s_.size()) return false;
    const char c = s_[at_];
    if (c == '{') {
      v.type = json::kind::object;
      ++at_;
      skip();
      if (at_ < s_.size() && s_[at_] == '}') return ++at_, true;
      for (;;) {
        skip();
        std::string key;
        if (!parse_string(key)) return false;
        skip();
        if (at_ >= s_.size() || s_[at_++] != ':') return false;
        if (v.members.count(key) != 0 || !parse_value(v.members[key])) return false;
        skip();
        if (at_ >= s_.size()) return false;
        if (s_[at_] == '}') return ++at_, true;
        if (s_[at_++] != ',') return false;
      }
    }
    if (c == '[') {
      v.type = json::kind::array;
      ++at_;
      skip();
      if (at_ < s_.size() && s_[at_] == ']') return ++at_, true;
      for (;;) {
        v.items.emplace_back();
        if (!parse_value(v.items.back())) return false;
        skip();
        if (at_ >= s_.size()) return false;
        if (s_[at_] == ']') return ++at_, true;
        if (s_[at_++] != ',') return false;
      }
    }
    if (c == '"') {
      v.type = json::kind::string;
      return parse_string(v.text);
    }
    if (literal("true") || literal("false")) {
      v.type = json::kind::boolean;
      return true;
    }
    if (literal("null")) return true;
    v.type = json::kind::number;
    return parse_number(v.number);
  }

  const std::string& s_;
  std::size_t at_ = 0;
};

// The parser itself refuses what is not JSON, or the tests below could not fail on it.
TEST(convert_info, the_tests_json_parser_is_strict) {
  for (const char* bad : {"{\"a\": NaN}", "{\"a\": 1,}", "{\"a\": inf}", "{\"a\" 1}", "[01]",
                          "{\"a\": 1} x", "{\"a\": \"\x01\"}", "{\"a\": 1, \"a\": 2}", "1."})
    EXPECT_FALSE(json_parser(bad).parse().has_value()) << bad;
  EXPECT_TRUE(json_parser("{\"a\": [1.5e-3, -0, \"\\u0041\", null, true]}").parse().has_value());
}

// A lat-long map with its brightest pixel in column W/2 (straight to the viewer's right at the
// start) and row H/4 (45 degrees above the horizon): turning right lowers the yaw and looking up
// lowers the pitch, so the view centre shows it at yaw -90, pitch -45. Its luminance is 0.2126
// * 10 + 0.7152 * 20 + 0.0722 * 5 = 16.791.
TEST(convert_info, text_names_size_format_layout_statistics_and_direction) {
  const scratch_folder folder("glowpeek-convert");
  const std::string in = folder.file("sky.pfm");
  write_pfm(in, 64, 32, {{32, 8, 10.0f, 20.0f, 5.0f}});
  const run_result r = run({"--info", in});
  ASSERT_EQ(r.status, 0) << r.error;
  EXPECT_EQ(r.error, "");
  // Means: (2047 * 0.5 + 10) / 2048 and so on.
  EXPECT_EQ(r.output, "file          " + in +
                          "\n"
                          "format        PFM\n"
                          "size          64 x 32\n"
                          "projection    latlong (its shape: 2:1)\n"
                          "                       red         green          blue\n"
                          "min                    0.5          0.25         0.125\n"
                          "max                     10            20             5\n"
                          "mean           0.504638672   0.259643555   0.127380371\n"
                          "NaN                      0             0             0\n"
                          "infinite                 0             0             0\n"
                          "negative                 0             0             0\n"
                          "brightest     luminance 16.791 at pixel (32, 8)\n"
                          "direction     yaw -90, pitch -45\n");
}

// JSON: every fact, the numbers that JSON lacks as strings. The probe's brightest pixel lies an
// eighth of the side right of the centre, 45 degrees from the centre axis (the viewer's right at
// the start) toward the right of the probe, which is behind: turned right by 135 degrees, yaw
// -135. A NaN pixel has no luminance and is skipped; an infinite one has infinite luminance and
// would be the brightest, so it is negative infinity here.
TEST(convert_info, json_holds_the_same_facts_and_parses) {
  const scratch_folder folder("glowpeek-convert");
  const std::string in = folder.file("probe \"one\".pfm");
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  write_pfm(in, 64, 64,
            {{40, 32, 8.0f, 8.0f, 8.0f}, {3, 3, nan, 0.5f, 0.5f}, {5, 5, 0.5f, -inf, 0.5f}});
  const run_result r = run({in, "--json", "--info"});
  ASSERT_EQ(r.status, 0) << r.error;
  const std::optional<json> parsed = json_parser(r.output).parse();
  ASSERT_TRUE(parsed.has_value()) << r.output;
  const json& j = *parsed;
  EXPECT_EQ(j["file"].text, in);
  EXPECT_EQ(j["format"].text, "PFM");
  EXPECT_EQ(j["width"].number, 64);
  EXPECT_EQ(j["height"].number, 64);
  EXPECT_EQ(j["projection"].text, "probe");
  EXPECT_EQ(j["projection_reason"].text, "its shape: square");
  const json& red = j["channels"]["red"];
  EXPECT_EQ(red["min"].number, 0.5);
  EXPECT_EQ(red["max"].number, 8.0);
  EXPECT_EQ(red["nan"].number, 1);
  // Without the NaN: 4094 values of 0.5 and the 8.
  EXPECT_NEAR(red["mean"].number, (4094 * 0.5 + 8.0) / 4095, 1e-15);
  const json& green = j["channels"]["green"];
  EXPECT_EQ(green["min"].type, json::kind::string);
  EXPECT_EQ(green["min"].text, "-Infinity");
  // Without the infinity: 4093 values of 0.25, the NaN pixel's 0.5 and the 8.
  EXPECT_NEAR(green["mean"].number, (4093 * 0.25 + 0.5 + 8.0) / 4095, 1e-15);
  EXPECT_EQ(green["infinite"].number, 1);
  EXPECT_EQ(green["negative"].number, 1);
  const json& bright = j["brightest"];
  EXPECT_EQ(bright["x"].number, 40);
  EXPECT_EQ(bright["y"].number, 32);
  EXPECT_NEAR(bright["luminance"].number, 8.0, 1e-12);
  EXPECT_NEAR(bright["yaw"].number, -135.0, 1e-9);
  EXPECT_NEAR(bright["pitch"].number, 0.0, 1e-9);
}

// A shape that says nothing: the layout is unknown and so is the direction, still status 0;
// --from decides it and is named as the reason.
TEST(convert_info, layout_unknown_without_from) {
  const scratch_folder folder("glowpeek-convert");
  const std::string in = folder.file("wide.pfm");
  write_pfm(in, 12, 4, {{6, 2, 4.0f, 4.0f, 4.0f}});
  const run_result a = run({"--info", in});
  ASSERT_EQ(a.status, 0) << a.error;
  EXPECT_NE(a.output.find("projection    unknown: needs --from (neither 2:1 nor square)\n"),
            std::string::npos)
      << a.output;
  EXPECT_NE(a.output.find("direction     unknown without a projection\n"), std::string::npos);
  const run_result b = run({"--info", in, "--json"});
  const std::optional<json> parsed = json_parser(b.output).parse();
  ASSERT_TRUE(parsed.has_value()) << b.output;
  EXPECT_EQ((*parsed)["projection"].type, json::kind::null);
  EXPECT_EQ((*parsed)["brightest"]["yaw"].type, json::kind::null);
  // Read as a lat-long map of 12 x 4, (6, 2) is the middle column on the horizon: the viewer's
  // right, yaw -90.
  const run_result c = run({"--info", in, "--from", "latlong"});
  EXPECT_NE(c.output.find("projection    latlong (--from)\n"), std::string::npos) << c.output;
  EXPECT_NE(c.output.find("direction     yaw -90, pitch 0\n"), std::string::npos) << c.output;
}

// Misuse: status 1 with the line and the usage; an unreadable input: status 2 with the reason.
TEST(convert_info, misuse_and_unreadable_input) {
  const scratch_folder folder("glowpeek-convert");
  const std::string in = folder.file("in.pfm");
  write_pfm(in, 8, 8, {});
  struct misuse {
    std::vector<std::string> arguments;
    std::string line;
  };
  for (const misuse& m : {misuse{{"--info"}, "--info needs an INPUT file"},
                          misuse{{"--info", in, "out.exr"}, "--info takes one file name: out.exr"},
                          misuse{{"--info", in, "--size", "8"}, "--size is not for --info"},
                          misuse{{in, "out.exr", "--json"}, "--json is for --info"}}) {
    const run_result r = run(m.arguments);
    EXPECT_EQ(r.status, 1) << m.line;
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.error.substr(0, r.error.find('\n')), "glowpeek-convert: " + m.line);
    EXPECT_NE(r.error.find("\nusage: glowpeek-convert INPUT OUTPUT"), std::string::npos);
  }
  const std::string missing = folder.file("missing.hdr");
  const run_result r = run({"--info", missing});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(r.error, missing + ": cannot be opened for reading\n");
}

}  // namespace
