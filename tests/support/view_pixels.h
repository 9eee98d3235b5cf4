// Where a view sits in a screenshot: both as 0xRRGGBB values, row by row.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

// Where the view of view_width x view_height sits inside the shot, if it is there pixel for
// pixel: the column and row of its top left pixel.
std::optional<std::pair<int, int>> find_view(const std::vector<std::uint32_t>& shot, int shot_width,
                                             int shot_height,
                                             const std::vector<std::uint32_t>& view, int view_width,
                                             int view_height);
