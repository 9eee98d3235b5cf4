// The window's title from the picture file's name.
#include "ui/window_title.h"

#include <cstring>

std::string window_title(const char* picture_file_name) {
  const char* const slash = std::strrchr(picture_file_name, '/');
  const char* const base = slash != nullptr ? slash + 1 : picture_file_name;
  // "\u2014": an em dash, as a desktop's window list separates a document from its program.
  return std::string(base) + " \u2014 Glowpeek";
}
