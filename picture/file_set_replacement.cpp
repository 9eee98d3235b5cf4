/*
 * Reserves one staging name per target, then moves the finished files into place in a single pass.
 * open() fills three lists that share an index, writers fill the files by name, and commit()
 * renames them in that order. The destructor removes whatever is not marked as renamed, which also
 * cleans up after an open() that failed halfway.
 */
#include "picture/file_set_replacement.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "picture/file_replacement.h"
#include "picture/stop_request.h"

file_set_replacement::~file_set_replacement() {
  for (std::size_t i = 0; i < staging_.size(); ++i) {
    if (!renamed_[i]) std::remove(staging_[i].c_str());
  }
}

bool file_set_replacement::open(const std::vector<std::string>& targets, std::string& failed,
                                std::string& reason) {
  for (const std::string& target : targets) {
    // Set before the checks, so that each failure return below already names its target.
    failed = target;
    const std::string destination = replacement_destination(target.c_str());
    if (destination.empty()) {
      reason = std::strerror(errno);
      return false;
    }
    struct stat existing;
    if (stat(destination.c_str(), &existing) == 0) {
      if (S_ISDIR(existing.st_mode)) {
        reason = std::strerror(EISDIR);
        return false;
      }
      if (!S_ISREG(existing.st_mode)) {
        reason = "not a regular file";
        return false;
      }
      if (access(destination.c_str(), W_OK) != 0) {
        reason = std::strerror(errno);
        return false;
      }
    }
    // The slash is kept: out/a.exr gives out/.glowpeek-XXXXXX, and a bare a.exr a name in the
    // current folder.
    const std::size_t slash = destination.rfind('/');
    std::string path =
        (slash == std::string::npos ? std::string() : destination.substr(0, slash + 1)) +
        ".glowpeek-XXXXXX";
    const int descriptor = mkstemp(path.data());
    if (descriptor < 0) {
      reason = std::strerror(errno);
      return false;
    }
    // Only the name is needed, since the writer opens it itself; the empty file keeps it reserved.
    close(descriptor);
    destinations_.push_back(destination);
    staging_.push_back(path);
    renamed_.push_back(false);
  }
  failed.clear();
  return true;
}

bool file_set_replacement::commit(std::string& failed, std::string& reason) {
  if (stop_requested()) {
    reason = "interrupted";
    return false;
  }
  // mkstemp made the staging files for their owner only; each gets its target's mode now, worked
  // out just before the rename as a single file's replacement does.
  for (std::size_t i = 0; i < staging_.size(); ++i) {
    struct stat existing;
    const bool exists = stat(destinations_[i].c_str(), &existing) == 0;
    (void)chmod(staging_[i].c_str(), replacement_mode(exists ? &existing : nullptr));
  }
  for (std::size_t i = 0; i < staging_.size(); ++i) {
    if (std::rename(staging_[i].c_str(), destinations_[i].c_str()) != 0) {
      failed = destinations_[i];
      reason = std::strerror(errno);
      return false;
    }
    // If the second of three renames fails, the destructor removes only the second and third
    // staging files.
    renamed_[i] = true;
  }
  return true;
}
