// Where a direction falls in a picture of either layout, in double precision: the layouts of
// environment_map.h (whose single-precision steps the viewer keeps), worked with the two-argument
// arc tangent, which stays accurate next to the axes where the viewer's arc cosine of a rounded
// cosine loses half its digits.
#pragma once

#include "math/pixel_direction.h"

struct point2 {
  double x = 0.0;
  double y = 0.0;
};

// Lat-long: x in [0, width] and y in [0, height], row 0 straight up; straight down gives y =
// height, a row the picture does not hold (the caller decides what it reads).
point2 latlong_point(const direction3& d, double width, double height);

// Probe: the angle from +x sets the distance from the centre, as lightmap_point does. Straight
// behind is the whole rim; it gives the rim's left end (0, height / 2), where the viewer's
// single-precision lookup gives the centre.
point2 probe_point(const direction3& d, double width, double height);
