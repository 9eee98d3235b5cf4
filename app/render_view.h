// The render step: the view state and the picture become the display buffer.
#pragma once

#include "image/color.h"

// Rebuilds camera_matrix, applies a pending tone change and fills display_buffer in the current
// render_mode. An empty picture, a null buffer or a view without pixels is left alone.
void render_view();

// Builds camera_matrix from yaw and pitch and copies it into both environments.
void update_orientation();

// The colour of view pixel (x, y) in modes 1 and 2 for the current display size, exactly as
// render_view computes it; rewrites camera_ray's direction. Black in any other mode and for an
// empty picture.
color view_color(int x, int y);
