// The pictures beside the shown one, for the keys that step through a folder.
#include "ui/folder_neighbours.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>

namespace {

constexpr std::array<std::string_view, 9> readable_extensions = {
    ".hdr", ".pic", ".rgbe", ".exr", ".pfm", ".png", ".jpg", ".jpeg", ".bmp"};

bool ends_with_ignoring_case(std::string_view name, std::string_view ending) {
  if (name.size() < ending.size()) return false;
  const std::string_view tail = name.substr(name.size() - ending.size());
  return std::equal(tail.begin(), tail.end(), ending.begin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == static_cast<unsigned char>(b);
  });
}

struct folder_closer {
  void operator()(DIR* folder) const { closedir(folder); }
};

}  // namespace

bool readable_picture_name(std::string_view name) {
  // A name that is only an extension (".hdr") is a hidden file with no name of its own.
  return std::any_of(readable_extensions.begin(), readable_extensions.end(),
                     [name](std::string_view ending) {
                       return name.size() > ending.size() && ends_with_ignoring_case(name, ending);
                     });
}

std::vector<std::string> readable_names_in(const std::string& folder) {
  std::vector<std::string> names;
  const std::string listed = folder.empty() ? "." : folder;
  const std::unique_ptr<DIR, folder_closer> entries(opendir(listed.c_str()));
  if (!entries) return names;
  while (const dirent* entry = readdir(entries.get())) {
    const std::string name = entry->d_name;
    if (!readable_picture_name(name)) continue;
    // What a link points at decides, and a folder named like a picture is no picture.
    struct stat status;
    if (stat(path_in(folder, name).c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string neighbour_name(const std::vector<std::string>& sorted_names, const std::string& current,
                           int step) {
  if (sorted_names.empty()) return {};
  std::string found;
  if (step > 0) {
    // The first name after current, or the first of all past the end.
    const auto after = std::upper_bound(sorted_names.begin(), sorted_names.end(), current);
    found = after != sorted_names.end() ? *after : sorted_names.front();
  } else {
    const auto at = std::lower_bound(sorted_names.begin(), sorted_names.end(), current);
    found = at != sorted_names.begin() ? *(at - 1) : sorted_names.back();
  }
  return found == current ? std::string() : found;
}

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string last_part_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string path_in(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}
