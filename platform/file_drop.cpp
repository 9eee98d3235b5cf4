// The paths of dropped files, between the window that received them and the input handling.
#include "platform/file_drop.h"

#include <deque>

namespace {

std::deque<std::string> dropped;

}  // namespace

std::string take_dropped_file() {
  if (dropped.empty()) return {};
  std::string path = std::move(dropped.front());
  dropped.pop_front();
  return path;
}

void keep_dropped_file(const std::string& path) {
  dropped.push_back(path);
}
