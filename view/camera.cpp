#include "view/camera.h"

ray camera_ray;
matrix3 camera_matrix;
