// Scratch folders by mkdtemp, so that test processes running side by side never share one.
#include "tests/support/scratch_folder.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

scratch_folder::scratch_folder(const std::string& prefix) {
  // mkdtemp replaces the six X's in place, so the name must be writable and end in them.
  std::string name = (fs::temp_directory_path() / (prefix + "_XXXXXX")).string();
  if (mkdtemp(name.data()) == nullptr) std::abort();
  path_ = fs::canonical(name).string();
}

scratch_folder::~scratch_folder() {
  // With an error_code, remove_all reports a failure instead of throwing, which in a destructor
  // would end the process.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string scratch_folder::file(const std::string& name) const {
  return path_ + "/" + name;
}

std::string scratch_folder::make_folder(const std::string& name) const {
  const std::string folder = file(name);
  fs::create_directories(folder);
  return folder;
}

std::vector<std::string> scratch_folder::entries() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path_))
    names.push_back(entry.path().filename().string());
  // A directory_iterator gives no fixed order; sorting lets a test compare the list as a whole.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> scratch_folder::temporary_files() const {
  std::vector<std::string> found;
  // rfind from position 0 can match only at the start, so this tests the prefix.
  for (const std::string& name : entries())
    if (name.rfind(".glowpeek-", 0) == 0) found.push_back(name);
  return found;
}
