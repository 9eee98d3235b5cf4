// Scaling a vector to unit length.
#include "math/vector3.h"

#include "image/rounded_sqrt.h"

void normalize(vector3& v) {
  // The sum of squares in single precision, its root in double precision rounded back.
  const float squares = v.x * v.x + v.y * v.y + v.z * v.z;
  const float length = rounded_sqrt(squares);
  if (length == 0.0f) return;
  v.x = v.x / length;
  v.y = v.y / length;
  v.z = v.z / length;
}
