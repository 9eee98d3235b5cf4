// Each face of the cube against directions worked out by hand from where the face sits: the
// viewer's frame at the start has x to the right, y down and z to the front; a face seen from the
// inside is upright, so its top edge is toward up (or, for the up and down faces, toward the back
// and the front), its left edge toward the viewer's left as they face it.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "math/cube_direction.h"

namespace {

struct face_point {
  cube_face face;
  double s, t;
  double x, y, z;  // before normalising
};

void PrintTo(const face_point& p, std::ostream* os) {
  *os << cube_face_name(p.face) << " (" << p.s << ", " << p.t << ")";
}

class cube_direction_table : public ::testing::TestWithParam<face_point> {};

TEST_P(cube_direction_table, matches_the_face_s_place) {
  const face_point& p = GetParam();
  const double length = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
  const direction3 d = cube_direction(p.face, p.s, p.t);
  EXPECT_NEAR(d.x, p.x / length, 1e-15);
  EXPECT_NEAR(d.y, p.y / length, 1e-15);
  EXPECT_NEAR(d.z, p.z / length, 1e-15);
}

INSTANTIATE_TEST_SUITE_P(
    centres_corners_and_edges, cube_direction_table,
    ::testing::Values(
        // Centres: right, left, up (-y), down, front, back.
        face_point{cube_face::px, 0.5, 0.5, 1, 0, 0}, face_point{cube_face::nx, 0.5, 0.5, -1, 0, 0},
        face_point{cube_face::py, 0.5, 0.5, 0, -1, 0}, face_point{cube_face::ny, 0.5, 0.5, 0, 1, 0},
        face_point{cube_face::pz, 0.5, 0.5, 0, 0, 1}, face_point{cube_face::nz, 0.5, 0.5, 0, 0, -1},
        // The front face's corners: top left is left, up and front.
        face_point{cube_face::pz, 0, 0, -1, -1, 1}, face_point{cube_face::pz, 1, 0, 1, -1, 1},
        face_point{cube_face::pz, 0, 1, -1, 1, 1}, face_point{cube_face::pz, 1, 1, 1, 1, 1},
        // Facing right, the left edge is toward the front; facing left, toward the back; facing
        // back, the left edge is toward the right.
        face_point{cube_face::px, 0, 0, 1, -1, 1}, face_point{cube_face::px, 1, 1, 1, 1, -1},
        face_point{cube_face::nx, 0, 0, -1, -1, -1}, face_point{cube_face::nx, 1, 0, -1, -1, 1},
        face_point{cube_face::nz, 0, 0, 1, -1, -1}, face_point{cube_face::nz, 1, 1, -1, 1, -1},
        // Looking up, the bottom edge is toward the front; looking down, the top edge is.
        face_point{cube_face::py, 0, 1, -1, -1, 1}, face_point{cube_face::py, 1, 0, 1, -1, -1},
        face_point{cube_face::ny, 0, 0, -1, 1, 1}, face_point{cube_face::ny, 1, 1, 1, 1, -1},
        // Edge midpoints and a point off the axes that is not exact in binary.
        face_point{cube_face::px, 1, 0.5, 1, 0, -1}, face_point{cube_face::py, 0.5, 0, 0, -1, -1},
        face_point{cube_face::ny, 0.3, 0.5, -0.4, 1, 0},
        face_point{cube_face::pz, 0.1, 0.7, -0.8, 0.4, 1}));

// The cross's cells: up above the front, then left, front, right, back along the middle row.
TEST(cube_direction, cross_cells) {
  struct cell_case {
    cube_face face;
    int column, row;
  };
  for (const cell_case c : {cell_case{cube_face::py, 1, 0}, cell_case{cube_face::nx, 0, 1},
                            cell_case{cube_face::pz, 1, 1}, cell_case{cube_face::px, 2, 1},
                            cell_case{cube_face::nz, 3, 1}, cell_case{cube_face::ny, 1, 2}}) {
    EXPECT_EQ(cross_cell_of(c.face).column, c.column) << cube_face_name(c.face);
    EXPECT_EQ(cross_cell_of(c.face).row, c.row) << cube_face_name(c.face);
  }
}

}  // namespace
