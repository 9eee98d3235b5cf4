/*
 * Gives the view's shared globals their storage; display_has_pixels() is false for these starting
 * values.
 */
#include "view/display_buffer.h"

std::int32_t display_width = -1;
std::int32_t display_height = -1;
std::uint32_t* display_buffer = nullptr;
