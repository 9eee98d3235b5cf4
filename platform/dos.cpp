// dos.library over the C library's standard output and Unix path names.
#include "platform/dos.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

std::int32_t Printf(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  const int written = std::vprintf(format, arguments);
  va_end(arguments);
  std::fflush(stdout);
  return written;
}

bool AddPart(char* dir_name, const char* file_name, std::uint32_t size) {
  const std::size_t file_length = std::strlen(file_name);
  if (file_name[0] == '/') {
    // The length leaves out the NUL, so "/tmp" with length 4 needs a size of at least 5.
    if (file_length >= size) return false;
    std::memmove(dir_name, file_name, file_length + 1);
    return true;
  }
  const std::size_t dir_length = std::strlen(dir_name);
  const bool needs_slash = dir_length > 0 && dir_name[dir_length - 1] != '/';
  // For "ram" and "pic" this is 3 + 1 + 3 = 7, so size must be at least 8; checked before the
  // first write, which would already destroy the old ending.
  const std::size_t total = dir_length + (needs_slash ? 1 : 0) + file_length;
  if (total >= size) return false;
  char* end = dir_name + dir_length;
  // Overwrites dir_name's NUL; the copy below brings file_name's own.
  if (needs_slash) *end++ = '/';
  std::memmove(end, file_name, file_length + 1);
  return true;
}
