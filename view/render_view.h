// The render step: the view state and the picture become the display buffer.
#pragma once

#include <cstdint>
#include <functional>

#include "view/pixel_packing.h"
#include "view/render_bands.h"
// The step's straight reference, which every caller that checks the step compares it with.
#include "view/render_reference.h"

// Rebuilds camera_matrix, applies a pending tone change and fills display_buffer in the current
// render_mode. An empty picture, a null buffer or a view without pixels is left alone. The rows
// are filled on the worker pool; afterwards camera_ray and the lookups hold the last pixel's
// values, as after the straight loop.
void render_view();

// The same render step, given up between two bands of rows once stop (null: never) holds. False
// when it was given up: the buffer is then part new, part old, and not a view to show.
bool render_view(render_stop stop);

// In render modes 1 and 2: the view at the display size (display_width * display_height pixels,
// row 0 first) in the given packing, exactly as render_view fills the display buffer, and leaves
// camera_ray and the lookups as render_view does. False, with nothing written, in any other mode,
// for an empty picture or a view without pixels.
bool fill_view(std::uint32_t* pixels, pixel_packing packing);

// The render step with the fills of one path: camera matrix, pending tone change, then, when the
// view has pixels, stretch() in mode 0 (given a picture with pixels) or view(display_buffer, the
// display packing) in modes 1 and 2. Each fill returns false when it gave up before the end, and
// so does the step. render_view and render_view_reference are this step with their own fills.
bool render_step(const std::function<bool()>& stretch,
                 const std::function<bool(std::uint32_t* pixels, pixel_packing packing)>& view);
