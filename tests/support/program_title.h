// The title of the program's window for a picture, worked out here for the tests that look for
// the window by its title: the picture file's last path part, an em dash between spaces, and the
// program's name.
#pragma once

#include <string>

inline std::string program_title(const std::string& picture_path) {
  const std::size_t slash = picture_path.find_last_of('/');
  return (slash == std::string::npos ? picture_path : picture_path.substr(slash + 1)) +
         " \xE2\x80\x94 Glowpeek";
}
