// A ray handed from the camera to an environment map.
#pragma once

#include "math/vector3.h"

struct ray {
  vector3 origin;
  vector3 direction;
};
