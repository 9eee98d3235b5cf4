// Three floats for points and directions.
#pragma once

struct vector3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

// Divides v by its length; a zero vector stays as it is.
void normalize(vector3& v);
