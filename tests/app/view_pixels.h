// The render step's view in the terms of a screenshot: 0xRRGGBB values, and where it sits in one.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

// The current view state rendered at width x height, row by row. Leaves the display size at
// width x height and display_buffer null.
std::vector<std::uint32_t> rendered_view(std::int32_t width, std::int32_t height);

// Where the view of view_width x view_height sits inside the shot, if it is there pixel for
// pixel: the column and row of its top left pixel.
std::optional<std::pair<int, int>> find_view(const std::vector<std::uint32_t>& shot, int shot_width,
                                             int shot_height,
                                             const std::vector<std::uint32_t>& view, int view_width,
                                             int view_height);
