// Settings text in INI form. Unlike QSettings, group names and keys are compared as they are
// written (no percent decoding) and values are taken as plain text (no quotes, no escapes):
// the groups that this program writes need neither, and the others are only carried along.
#include "platform/ini_text.h"

#include <algorithm>

namespace {

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view spaces = " \t\r";
  const std::size_t first = text.find_first_not_of(spaces);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(spaces) - first + 1);
}

bool is_comment(std::string_view line) {
  return !line.empty() && (line.front() == ';' || line.front() == '#');
}

bool is_group_line(std::string_view line) {
  return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

// The key of a key=value line; empty for a line of another kind.
std::string_view key_of(std::string_view line) {
  const std::string_view bare = trimmed(line);
  if (bare.empty() || is_comment(bare)) return {};
  const std::size_t equals = bare.find('=');
  if (equals == std::string_view::npos) return {};
  return trimmed(bare.substr(0, equals));
}

}  // namespace

std::optional<ini_text> parse_ini(std::string_view bytes) {
  if (bytes.find('\0') != std::string_view::npos) return std::nullopt;
  ini_text text;
  text.groups.push_back({});
  while (!bytes.empty()) {
    const std::size_t end = std::min(bytes.find('\n'), bytes.size());
    const std::string_view line = bytes.substr(0, end);
    bytes.remove_prefix(std::min(end + 1, bytes.size()));
    const std::string_view bare = trimmed(line);
    if (is_group_line(bare)) {
      text.groups.push_back({std::string(bare.substr(1, bare.size() - 2)), {}});
      continue;
    }
    if (!bare.empty() && !is_comment(bare) && key_of(line).empty()) return std::nullopt;
    text.groups.back().lines.emplace_back(line);
  }
  return text;
}

std::optional<std::string> ini_value(const ini_text& text, std::string_view group,
                                     std::string_view key) {
  std::optional<std::string> value;
  for (const ini_group& g : text.groups) {
    if (g.name != group) continue;
    for (const std::string& line : g.lines)
      if (key_of(line) == key) value = std::string(trimmed(line.substr(line.find('=') + 1)));
  }
  return value;
}

void set_ini_values(ini_text& text, std::string_view group,
                    const std::vector<std::pair<std::string, std::string>>& values) {
  auto is_set = [&](const std::string& line) {
    const std::string_view key = key_of(line);
    return std::any_of(values.begin(), values.end(), [&](const auto& v) { return v.first == key; });
  };
  if (text.groups.empty()) text.groups.emplace_back();
  ini_group* first = nullptr;
  for (ini_group& g : text.groups) {
    if (g.name != group || g.name.empty()) continue;
    std::erase_if(g.lines, is_set);
    if (first == nullptr) first = &g;
  }
  if (first == nullptr) {
    // A blank line before the new group, as QSettings leaves between groups.
    ini_group& last = text.groups.back();
    if (text.groups.size() > 1 || !last.lines.empty())
      if (last.lines.empty() || !trimmed(last.lines.back()).empty()) last.lines.emplace_back();
    first = &text.groups.emplace_back(ini_group{std::string(group), {}});
  }
  std::vector<std::string> lines;
  for (const auto& [key, value] : values) lines.push_back(key + "=" + value);
  first->lines.insert(first->lines.begin(), lines.begin(), lines.end());
}

std::string ini_bytes(const ini_text& text) {
  std::string bytes;
  for (const ini_group& g : text.groups) {
    // The group before the first [name] line has no line of its own.
    if (&g != &text.groups.front()) bytes += "[" + g.name + "]\n";
    for (const std::string& line : g.lines) bytes += line + "\n";
  }
  return bytes;
}
