// The turn of the camera that keeps a grabbed direction of the world under the pointer: the ray
// through a view pixel taken into the world as the camera of modes 1 and 2 turns it, and the yaw
// and pitch that send a world direction through another view pixel.
#pragma once

#include <cstdint>

// A direction of the world, of unit length, in double precision.
struct world_direction {
  double x = 0, y = 0, z = 1;
};

// The view the camera sees: its size in pixels and its focal length.
struct view_frame {
  std::int32_t width;
  std::int32_t height;
  float focal_length;
};

// The world direction of the camera's ray through view pixel (x, y) at yaw and pitch (degrees):
// Ry(yaw) * Rx(pitch) applied to (x - width / 2, y - height / 2, focal_length), normalised. The
// pixel need not be whole or on the view.
world_direction direction_through(const view_frame& view, double x, double y, float yaw,
                                  float pitch);

// The yaw and pitch that send direction through view pixel (x, y): of all that do, the one
// nearest to *yaw and *pitch, which it replaces. When no pitch reaches the direction from that
// pixel (it lies further above or below the horizon than the pixel's ray can turn), the pitch
// that comes nearest. Both unchanged, and false, for a ray whose yaw is undetermined (straight
// up or down after the pitch).
bool turn_to(const world_direction& direction, const view_frame& view, double x, double y,
             float* yaw, float* pitch);
