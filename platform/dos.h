// dos.library: console output and path names.
#pragma once

#include <cstdint>

// printf to the standard output, flushed at once so that the messages keep their order with
// everything else the process writes. Returns the number of characters written, or -1.
std::int32_t Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Appends file_name to the path in dir_name by Unix rules: a '/' goes between them unless
// dir_name is empty or already ends in '/', and an absolute file_name replaces dir_name. The
// result, with its NUL, must fit into size bytes; otherwise returns false and leaves dir_name
// as it was.
bool AddPart(char* dir_name, const char* file_name, std::uint32_t size);
