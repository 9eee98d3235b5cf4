// What a view shrunk to fit a window should look like, worked out apart from any scaler: every
// pixel the average of the view pixels it covers, each weighed by the share of it covered, in
// double precision. Qt's scaler keeps its weights in fixed point and truncates, so a window comes
// within a few levels of this, where a crop or a dropped pixel is off by about half the range.
#pragma once

#include <cstdint>
#include <vector>

// The view of width x height pixels (0xRRGGBB values, row by row) shrunk to dest_width x
// dest_height: three doubles a pixel, red, green, blue, row by row. Destination pixel x covers
// [x * width / dest_width, (x + 1) * width / dest_width) of the view, and likewise down.
std::vector<double> area_average(const std::vector<std::uint32_t>& view, int width, int height,
                                 int dest_width, int dest_height);
