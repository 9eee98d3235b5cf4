// Row-major 3 x 3 float matrices, applied to column vectors as M * v.
#pragma once

struct matrix3 {
  // m[i][j] is row i, column j.
  float m[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
};

// target = Rz(gamma) * Rx(beta) * Ry(alpha), angles in degrees; returns target.
matrix3& rotation(matrix3& target, float alpha, float beta, float gamma);
// a = a * b; b must be a different object from a.
void multiply(matrix3& a, const matrix3& b);
