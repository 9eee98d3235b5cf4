// The picture being viewed and the two environments that look into it.
#pragma once

#include <string>

#include "image/bmp_float.h"
#include "math/environment_map.h"

// Empty until the main routine loads it; owns its pixel store.
extern bmp_float picture;
// The file the picture was loaded from, as the command line named it; empty until then.
extern std::string picture_file_name;
// Both point at picture once the main routine has set them up.
extern background_lightmap lightmap;
extern background_spheremap spheremap;

// True when an environment's picture is set and has pixels to sample.
inline bool can_sample(bitmap* source) {
  return source != nullptr && has_pixels(*source);
}
