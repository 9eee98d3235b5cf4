// Files in binary mode, so that no byte is translated on the way.
#include "tests/support/byte_file.h"

#include <fstream>
#include <iterator>

std::string read_bytes(const std::string& file_name) {
  std::ifstream in(file_name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const std::string& file_name, const std::string& bytes) {
  std::ofstream(file_name, std::ios::binary) << bytes;
}
