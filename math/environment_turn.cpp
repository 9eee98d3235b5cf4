#include "math/environment_turn.h"

matrix3 environment_turn(float yaw, float pitch, float roll) {
  // Built as the render step builds its camera matrix, so that yaw and pitch alone give the
  // very same floats.
  matrix3 turn;
  rotation(turn, yaw, 0.0f, 0.0f);
  matrix3 step;
  rotation(step, 0.0f, pitch, 0.0f);
  multiply(turn, step);
  if (roll != 0.0f) {
    rotation(step, 0.0f, 0.0f, roll);
    multiply(turn, step);
  }
  return turn;
}
