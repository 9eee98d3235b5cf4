// Whether a picture file can be opened for reading as a file, before the loader opens it again.
#pragma once

#include <string>

// An open that a break interrupted (a FIFO waiting for its writer) is no answer either way:
// *interrupted says so. Otherwise a false result comes with *reason: the system's reason, or that
// the name is a folder's (which open itself accepts for reading).
bool can_open_picture_file(const char* file_name, bool* interrupted, std::string* reason);
