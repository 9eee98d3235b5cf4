// graphics.library: the raster port that drawing goes through.
#pragma once

class QPainter;

// Where an object draws: the painter of the paint in progress, null outside of one.
struct RastPort {
  QPainter* painter = nullptr;
};
