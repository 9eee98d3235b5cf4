/*
 * Lays out picture statistics as lines of plain text. Each table line is built by row, which runs
 * one formatting function over the channels and pads every result to the same width, so the header
 * and the values line up by character count, and therefore only in a fixed-width font.
 */
#include "ui/statistics_panel.h"

#include <cinttypes>
#include <cstdio>
#include <functional>

namespace {

// The label column and each channel's column, in characters.
constexpr int label_width = 10;
constexpr int value_width = 13;

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

std::string count(std::int64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "%" PRId64, value);
  return text;
}

// Text as wide as the column or wider comes back unchanged: "-1.23457e+10" has 12 characters and
// keeps one space of 13, while a longer value would push the columns after it.
std::string padded(std::string text, int width) {
  if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), ' ');
  return text;
}

std::string row(const char* label, const picture_statistics& s,
                const std::function<std::string(const channel_statistics&)>& value) {
  std::string line = label;
  // resize also cuts, so a label beyond 10 characters would lose its end.
  line.resize(label_width, ' ');
  for (const channel_statistics& channel : s.channels) line += padded(value(channel), value_width);
  return line;
}

}  // namespace

std::vector<std::string> statistics_lines(const picture_statistics& s) {
  std::string header(label_width, ' ');
  // These names must follow the order of s.channels, which row prints without naming.
  for (const char* name : {"red", "green", "blue"}) header += padded(name, value_width);
  std::vector<std::string> lines = {
      "The picture's values as loaded, before the display tone",
      header,
      row("min", s, [](const channel_statistics& c) { return number(c.min); }),
      row("max", s, [](const channel_statistics& c) { return number(c.max); }),
      row("mean", s, [](const channel_statistics& c) { return number(c.mean); }),
      row("NaN", s, [](const channel_statistics& c) { return count(c.nan_count); }),
      row("infinite", s, [](const channel_statistics& c) { return count(c.infinite_count); }),
      row("negative", s, [](const channel_statistics& c) { return count(c.negative_count); }),
  };
  if (s.luminance_max_x < 0)
    lines.push_back("brightest: none (no pixel without NaN)");
  else
    lines.push_back("brightest: luminance " + number(s.luminance_max) + " at (" +
                    count(s.luminance_max_x) + ", " + count(s.luminance_max_y) + ")");
  return lines;
}
