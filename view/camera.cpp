/*
 * Rebuilds the camera's rotation from yaw and pitch and gives both environments the same copy of
 * it.
 */
#include "view/camera.h"

#include "view/view_state.h"
#include "view/viewed_picture.h"

ray camera_ray;
matrix3 camera_matrix;

void update_orientation() {
  rotation(camera_matrix, yaw, 0.0f, 0.0f);
  matrix3 tilt;
  rotation(tilt, 0.0f, pitch, 0.0f);
  multiply(camera_matrix, tilt);
  lightmap.orientation = camera_matrix;
  spheremap.orientation = camera_matrix;
}
