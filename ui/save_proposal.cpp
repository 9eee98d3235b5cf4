// The save requester's first folder and proposed name. The first folder is one the user can save
// into at once: an installed program's own folder, or a picture's on a read-only medium, would
// only lead to a refused save.
#include "ui/save_proposal.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// Whether the user may create and rename files in folder (writes and searches it).
bool may_save_into(const std::string& folder) {
  return !folder.empty() && access(folder.c_str(), W_OK | X_OK) == 0;
}

// The current folder, or empty when it has gone or cannot be named.
std::string current_folder() {
  std::error_code error;
  const fs::path folder = fs::current_path(error);
  return error ? std::string() : folder.string();
}

// The last part of a path: the file's own name.
std::string base_name(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string first_save_folder(const std::string& picture_file_name,
                              const std::string& home_folder) {
  const std::string current = current_folder();
  // The picture's folder as an absolute path; a name without a folder is in the current one.
  const std::size_t slash = picture_file_name.rfind('/');
  // Built from a character rather than assigned a literal: GCC 12 at -O2 with the sanitizers
  // warns of an overlapping copy in the literal's assignment (a false -Wrestrict).
  std::string picture_folder(slash == 0 ? 1 : 0, '/');  // a picture in the root folder
  if (slash == std::string::npos) {
    picture_folder = current;
  } else if (slash != 0) {
    const fs::path folder = fs::path(picture_file_name.substr(0, slash));
    picture_folder = folder.is_absolute() || current.empty()
                         ? folder.lexically_normal().string()
                         : (fs::path(current) / folder).lexically_normal().string();
    // "a/./" normalises to "a/"; the requester wants no trailing separator.
    if (picture_folder.size() > 1 && picture_folder.back() == '/') picture_folder.pop_back();
  }
  if (picture_folder.compare(0, 1, "/") == 0 && may_save_into(picture_folder))
    return picture_folder;
  if (may_save_into(current)) return current;
  return home_folder;
}

std::string home_folder() {
  const char* const home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return home;
  const passwd* const entry = getpwuid(getuid());
  if (entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/') return entry->pw_dir;
  return "/";
}

std::string proposed_save_name(const std::string& picture_file_name, bool whole_picture) {
  std::string name = base_name(picture_file_name);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name + (whole_picture ? ".png" : "_view.png");
}
