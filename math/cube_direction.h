// The six faces of a cube map: which direction each pixel of a face looks along.
//
// The cube's frame is the viewer's at yaw 0 and pitch 0: X to the right, Y up, Z to the front
// (the direction the viewer's view centre looks along at the start). In it every face, seen from
// the inside, is upright and unmirrored: the front face (pz) shows right to the right and up at
// the top, and turning right from it reaches px, turning left nx, looking up py, down ny and
// behind nz. This is the frame and face orientation that the usual graphics cube maps use, with
// the horizontal cross
//
//        py
//    nx  pz  px  nz
//        ny
//
// folding into the cube without a seam.
#pragma once

#include <array>
#include <cstdint>

#include "math/pixel_direction.h"

enum class cube_face : std::uint8_t { px, nx, py, ny, pz, nz };

inline constexpr std::array<cube_face, 6> cube_faces = {
    cube_face::px, cube_face::nx, cube_face::py, cube_face::ny, cube_face::pz, cube_face::nz};

// "px", "nx", "py", "ny", "pz" or "nz".
const char* cube_face_name(cube_face face);

// The face's cell (column, row) in the horizontal cross of 4 x 3 faces.
struct cross_cell {
  int column;
  int row;
};
cross_cell cross_cell_of(cube_face face);

// The direction at (s, t) of a face, s across from the left edge (0) to the right edge (1) and t
// down from the top edge (0) to the bottom (1), in the environment's own frame (direction3: x is
// the viewer's right, y down, z the front). Unit length, worked in double.
direction3 cube_direction(cube_face face, double s, double t);
