// The turn that re-orients a whole environment, in the viewer's own angles.
#pragma once

#include "math/matrix3.h"

// Ry(yaw) * Rx(pitch) * Rz(roll), angles in degrees: the viewer's camera matrix (yaw, then pitch)
// with a roll about the line of sight after them. An environment written as seen through this
// matrix shows at yaw 0, pitch 0 what the viewer shows of the original at yaw, pitch.
matrix3 environment_turn(float yaw, float pitch, float roll);
