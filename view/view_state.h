// The view state: where the camera looks, how the picture is shown and what the next render step
// has to do. The keys change it; the render step reads it.
#pragma once

#include <cstdint>

// Degrees; neither is limited nor wrapped.
extern float yaw;
extern float pitch;
// Distance of the image plane from the eye, in display pixels.
extern float focal_length;
// 0: the whole picture stretched over the view; 1: light probe; 2: latitude-longitude map.
extern std::int32_t render_mode;
// 0: nothing pending; 1: brighter; 2: darker. The next render step consumes it.
extern std::int32_t tone_request;
// 1 makes the next pass of the event loop render and redraw.
extern std::int32_t redraw_needed;

// The start view: yaw and pitch 0, focal length 400, the light probe (mode 1), no tone change
// pending, and camera_ray at the origin with no direction yet. redraw_needed and the camera
// matrix are left to the caller.
void reset_view();
