// Whole files as strings of bytes, for tests that write a file's contents and read them back.
#pragma once

#include <string>

// Everything the file holds; empty when it cannot be read.
std::string read_bytes(const std::string& file_name);

// Replaces the file with exactly these bytes, NUL bytes included.
void write_bytes(const std::string& file_name, const std::string& bytes);
