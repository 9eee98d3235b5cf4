// The view's size following its display area: a new display buffer at the area's inner size,
// with the camera's focal length scaled with the width so that the horizontal field of view
// stays.
#pragma once

#include <cstdint>

// Gives the view width x height pixels: a new zero-filled display buffer in place of the old,
// and focal_length * (width / the old width) in single precision; redraw_needed is
// set. Nothing changes, and true, when the view has that size already or either side is below
// 1. When the new buffer cannot be had, the view keeps its old size and buffer, one line on the
// standard error says so (once for each size asked for in vain), and the result is false.
//
// Runs where the render step does not: the event loop calls the render step and the input
// handling one after the other on its one thread, and the render step's worker threads are done
// when it returns, so no fill is writing into the buffer that is freed here.
bool resize_view(std::int32_t width, std::int32_t height);
