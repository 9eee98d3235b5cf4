// Environment maps: a viewing direction becomes the colour the picture shows there.
#pragma once

#include "image/bitmap.h"
#include "image/color.h"
#include "math/matrix3.h"
#include "math/ray.h"
#include "math/vector3.h"

// Picture coordinates, unfolded: sample() wraps them.
struct picture_point {
  float x;
  float y;
};

// Where each layout looks in a picture of width x height for direction d turned by
// orientation; color_at samples there, and so does the render step's row fill.
picture_point lightmap_point(const matrix3& orientation, const vector3& d, float width,
                             float height);
picture_point spheremap_point(const matrix3& orientation, const vector3& d, float width,
                              float height);

class background {
 public:
  color lookup;  // result of the last color_at()

  virtual color& color_at(const ray& view) = 0;

 protected:
  background() = default;
  // No virtual destructor: every map is destroyed through its own class.
  ~background() = default;
};

// Latitude-longitude layout: columns span one turn, rows run from straight up to straight down.
class background_spheremap final : public background {
 public:
  bitmap* picture = nullptr;  // not owned
  matrix3 orientation;        // identity until the owner sets it

  color& color_at(const ray& view) override;
};

// Angular light-probe layout: a disc whose radius grows with the angle from the centre axis.
class background_lightmap final : public background {
 public:
  bitmap* picture = nullptr;  // not owned
  matrix3 orientation;

  color& color_at(const ray& view) override;
};
