// The inverse of the environment layouts: the direction that a point of a picture in either
// layout shows, so that a picture can be written in a layout that the viewer reads back the same
// way. Worked in double precision; the viewer's forward mappings are in environment_map.h.
#pragma once

// A direction in the map's own frame: x is the centre axis e0, y points down (e1), z to the left
// of a latitude-longitude picture (e2). Unit length.
struct direction3 {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

// The direction at point (x, y) of a width x height latitude-longitude picture, pixels on whole
// coordinates as sample() places them: column width/2 looks along +x, column width/4 along +z,
// row 0 straight up (-y), row height/2 at the horizon. Rows run on past the poles: y = -0.5
// looks just beyond straight up, on the far side.
direction3 latlong_direction(double x, double y, double width, double height);

// The direction at point (x, y) of a width x height angular light-probe picture: the centre
// (width/2, height/2) looks along +x, the distance from it grows with the angle from +x and
// reaches the rim of the inscribed disc at the opposite direction. Points beyond the rim carry on
// past straight behind, so that the corners hold what lies just beyond the rim.
direction3 probe_direction(double x, double y, double width, double height);
