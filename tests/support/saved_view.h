// A view saved as a user saves it, through the program's requester, and the PNG file read back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class x_connection;

// Saves what the program whose window has the keys would save, with real key presses through
// the X server (xdotool, with environment): S, the path typed into the requester's file-name
// field, Return. True once target exists, which write_png's rename makes a complete file.
bool save_through_requester(x_connection& x, const std::vector<std::string>& environment,
                            const std::string& target);

// The PNG file as 0xRRGGBB values, row by row, if libpng reads it as 8-bit truecolour without
// alpha.
bool read_rgb_png(const std::string& file_name, int* width, int* height,
                  std::vector<std::uint32_t>* pixels);
