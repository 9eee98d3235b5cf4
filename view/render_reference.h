// The render step through its straight per-pixel loops: the reference that the render step's
// row fills equal byte for byte, kept for tests, benchmarks and the export's own reference.
#pragma once

#include <cstdint>

#include "view/pixel_packing.h"
#include "image/color.h"

// render_view on the calling thread, one pixel after another through the shared camera_ray and
// the environments' and the picture's lookups, which it leaves holding the last pixel's values.
void render_view_reference();

// Modes 1 and 2 straight: every pixel of the view at the display size (display_width *
// display_height, row 0 first) in the given packing, through camera_ray and color_at. False,
// with nothing written, in any other mode, without a picture to sample or without view pixels.
bool fill_view_reference(std::uint32_t* pixels, pixel_packing packing);

// The colour of view pixel (x, y) in modes 1 and 2 for the current display size, exactly as
// render_view computes it; rewrites camera_ray's direction. Black in any other mode and for an
// empty picture.
color view_color(int x, int y);
