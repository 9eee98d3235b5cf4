// The title of the program's window: which picture it shows, and which program shows it.
#pragma once

#include <string>

// The picture file's own name (the last part of its path, as a file manager lists it) followed
// by " — Glowpeek", in UTF-8.
std::string window_title(const char* picture_file_name);
