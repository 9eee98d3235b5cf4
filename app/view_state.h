// Where the camera looks, how the picture is shown and what the next render step has to do.
#pragma once

#include <bit>
#include <cstdint>

#include "math/matrix3.h"
#include "math/ray.h"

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

// Origin (0, 0, 0); the direction is rewritten for every pixel of modes 1 and 2.
extern ray camera_ray;
// Ry(yaw) * Rx(pitch), rebuilt by every render step.
extern matrix3 camera_matrix;

// 1/2.2 computed in double precision and rounded; 1.0f / 2.2f is the next float down and
// visibly changes pictures.
inline constexpr float initial_gamma = static_cast<float>(1.0 / 2.2);
static_assert(std::bit_cast<std::uint32_t>(initial_gamma) == 0x3EE8BA2Fu);
inline constexpr float initial_exposure = 0.5f;
