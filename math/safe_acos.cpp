// Arc cosine that stays defined a little outside [-1, 1], where rounding puts a cosine.
#include "math/safe_acos.h"

#include <cmath>

float safe_acos(double x) {
  if (x > 1.0) return 0.0f;
  if (x < -1.0) return 3.1415927f;
  return static_cast<float>(std::acos(x));
}
