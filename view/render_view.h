// The render step: the view state and the picture become the display buffer.
#pragma once

#include <cstdint>

#include "view/pixel_packing.h"
#include "image/color.h"

// Rebuilds camera_matrix, applies a pending tone change and fills display_buffer in the current
// render_mode. An empty picture, a null buffer or a view without pixels is left alone. The rows
// are filled on the worker pool; afterwards camera_ray and the lookups hold the last pixel's
// values, as after the straight loop.
void render_view();

// Asked between two bands of rows by each thread of the render step, so it must be safe to call
// from any thread; true tells the step to stop.
using render_stop = bool (*)();

// The same render step, given up between two bands of rows once stop (null: never) holds. False
// when it was given up: the buffer is then part new, part old, and not a view to show.
bool render_view(render_stop stop);

// The same render step through the straight per-pixel loops on the calling thread: the reference
// that render_view equals byte for byte, kept for tests and benchmarks.
void render_view_reference();

// In render modes 1 and 2: the view at the display size (display_width * display_height pixels,
// row 0 first) in the given packing, exactly as render_view fills the display buffer, and leaves
// camera_ray and the lookups as render_view does. False, with nothing written, in any other mode,
// for an empty picture or a view without pixels.
bool fill_view(std::uint32_t* pixels, pixel_packing packing);

// Builds camera_matrix from yaw and pitch and copies it into both environments.
void update_orientation();

// The colour of view pixel (x, y) in modes 1 and 2 for the current display size, exactly as
// render_view computes it; rewrites camera_ray's direction. Black in any other mode and for an
// empty picture.
color view_color(int x, int y);
