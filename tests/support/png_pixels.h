// A PNG file read back through libpng's simplified interface, for comparing with expected bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The PNG file as 0xRRGGBB values, row by row, whatever its own format (grey, alpha and palette
// are converted by libpng); *truecolour says whether the file itself is 8-bit RGB without alpha.
bool read_png_pixels(const std::string& file_name, int* width, int* height,
                     std::vector<std::uint32_t>* pixels, bool* truecolour);
