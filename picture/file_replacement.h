// A file written beside its target and renamed over it only once complete, as the PNG export
// does: a failure or a stop request at any point leaves an existing target as it was and removes
// the temporary file.
#pragma once

#include <sys/types.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

// The file that writing to name would change: a symbolic link is followed, so that the link stays
// and the file it names is replaced. Empty, with errno set, when the link leads nowhere.
std::string replacement_destination(const char* name);

// The mode that truncating the existing target (nullptr: none), or creating it, would have left;
// mkstemp makes the temporary file for its owner only.
mode_t replacement_mode(const struct stat* existing);

class file_replacement {
 public:
  file_replacement() = default;
  // Removes the temporary file unless commit() renamed it into place.
  ~file_replacement();
  file_replacement(const file_replacement&) = delete;
  file_replacement& operator=(const file_replacement&) = delete;

  // Makes the temporary file in the target's folder (a symbolic link is followed, a folder or
  // a device is refused, and so is an existing file the user may not write) and opens it for
  // writing. False with reason set when that fails.
  bool open(const char* target, std::string& reason);

  // The open stream, which the writer fills.
  std::FILE* stream() const { return file_; }

  // Flushes, syncs and closes the file and renames it over the target. A stop request
  // (stop_request.h) up to the rename abandons it with reason "interrupted".
  bool commit(std::string& reason);

 private:
  bool close_stream(std::string& reason);

  std::string destination_;
  std::string temporary_;
  std::FILE* file_ = nullptr;
};
