// Settings text in the INI form that QSettings writes: [group] lines, key=value lines, comments
// that start with ; or #, blank lines. Every line is kept as it was, so that a text written
// back differs from the one read only in the keys that were set.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The lines of one group, its [name] line left out; the lines before the first [name] line
// form a group with an empty name.
struct ini_group {
  std::string name;
  std::vector<std::string> lines;
};

struct ini_text {
  std::vector<ini_group> groups;
};

// The text's groups; none when a line is none of the four kinds, when a key is empty, or when
// the text holds a zero byte.
std::optional<ini_text> parse_ini(std::string_view bytes);

// The value of key in group, without the spaces around it; the last one when the key appears
// more than once (also in groups of the same name). None when the key is not there.
std::optional<std::string> ini_value(const ini_text& text, std::string_view group,
                                     std::string_view key);

// Sets the keys of group to the values, in the order given, at the start of the group's first
// appearance; their other appearances go. A group that is not there is added at the end.
void set_ini_values(ini_text& text, std::string_view group,
                    const std::vector<std::pair<std::string, std::string>>& values);

// The text's bytes, each line ended by a newline.
std::string ini_bytes(const ini_text& text);
