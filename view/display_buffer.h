// The rendered view: its size and the buffer that the render step fills and the display area shows.
#pragma once

#include <cstdint>

// Size of the view in pixels; -1 until the main routine settles it from the arguments or the
// picture.
extern std::int32_t display_width;
extern std::int32_t display_height;
// display_width * display_height pixels, row 0 at the top; pixel (x, y) is element
// y * display_width + x. The bytes of a pixel in memory order are red, green, blue, 0.
// Null until the main routine allocates it.
extern std::uint32_t* display_buffer;

// True once the buffer exists and the view has at least one pixel: what a fill needs.
inline bool display_has_pixels() {
  return display_buffer != nullptr && display_width >= 1 && display_height >= 1;
}
