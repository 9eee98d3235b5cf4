// The square root as the program takes it: in double precision, rounded once to float.
#pragma once

#include <cmath>

inline float rounded_sqrt(float x) {
  return static_cast<float>(std::sqrt(static_cast<double>(x)));
}
