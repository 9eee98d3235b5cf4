// The virtual camera's scratch values: the ray of the pixel being rendered and the matrix that
// turns the environments with the view.
#pragma once

#include "math/matrix3.h"
#include "math/ray.h"

// Origin (0, 0, 0); the direction is rewritten for every pixel of modes 1 and 2.
extern ray camera_ray;
// Ry(yaw) * Rx(pitch), rebuilt by every render step.
extern matrix3 camera_matrix;

// Builds camera_matrix from yaw and pitch and copies it into both environments.
void update_orientation();
