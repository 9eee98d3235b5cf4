// One colour as 8-bit channels for the display buffer and the exported pictures.
#pragma once

#include <array>
#include <cstdint>

#include "image/color.h"

// Bytes 0, 1, 2 are red, green and blue; byte 3 is 0.
std::array<std::uint8_t, 4> color_to_bytes(const color& c);
