// Rotation matrices from three angles in degrees, and the in-place product A = A * B.
#include "math/matrix3.h"

#include <cmath>

namespace {

// Degrees to radians in single precision: times pi, rounded, then divided by 180, rounded.
float to_radians(float degrees) {
  const float turned = degrees * 3.1415927f;
  return turned / 180.0f;
}

float cosine(float radians) {
  return static_cast<float>(std::cos(static_cast<double>(radians)));
}
float sine(float radians) {
  return static_cast<float>(std::sin(static_cast<double>(radians)));
}

}  // namespace

matrix3& rotation(matrix3& target, float alpha, float beta, float gamma) {
  const float a = to_radians(alpha);
  const float b = to_radians(beta);
  const float c = to_radians(gamma);

  // About the z axis by gamma.
  matrix3 r;
  r.m[0][0] = cosine(c);
  r.m[0][1] = sine(c);
  r.m[1][0] = -sine(c);
  r.m[1][1] = cosine(c);

  // Then about the x axis by beta: R = R * X.
  matrix3 turn;
  turn.m[1][1] = cosine(b);
  turn.m[1][2] = sine(b);
  turn.m[2][1] = -sine(b);
  turn.m[2][2] = cosine(b);
  multiply(r, turn);

  // Then about the y axis by alpha: R = R * Y, so a vector turns about y first.
  turn = matrix3{};
  turn.m[0][0] = cosine(a);
  turn.m[0][2] = -sine(a);
  turn.m[2][0] = sine(a);
  turn.m[2][2] = cosine(a);
  multiply(r, turn);

  target = r;
  return target;
}

void multiply(matrix3& a, const matrix3& b) {
  for (auto& row_of_a : a.m) {
    // The row is copied first because its elements are overwritten while it is still needed.
    const float row[3] = {row_of_a[0], row_of_a[1], row_of_a[2]};
    for (int j = 0; j < 3; ++j) {
      // Added from 0 in this order; a different order rounds differently.
      float sum = 0.0f;
      sum = sum + b.m[0][j] * row[0];
      sum = sum + b.m[1][j] * row[1];
      sum = sum + b.m[2][j] * row[2];
      row_of_a[j] = sum;
    }
  }
}
