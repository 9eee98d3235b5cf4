/*
 * Opens the file, asks fstat about that same descriptor, and lets open_file close it on return.
 */
#include "picture/picture_file_check.h"

#include <sys/stat.h>

#include <cstring>

#include "picture/open_file.h"

bool can_open_picture_file(const char* file_name, bool* interrupted, std::string* reason) {
  const open_file file(file_name);
  *interrupted = file.interrupted();
  if (!file.is_open()) {
    if (!*interrupted) *reason = std::strerror(file.error());
    return false;
  }
  struct stat status;
  // A failed fstat does not count against the file: the result stays true.
  if (fstat(file.fd(), &status) == 0 && S_ISDIR(status.st_mode)) {
    *reason = "is a folder";
    return false;
  }
  return true;
}
