// The statistics panel's text: the loaded picture's values in aligned columns.
#pragma once

#include <string>
#include <vector>

#include "picture/picture_statistics.h"

// A title and a header row, then min, max and mean per channel and the NaN, infinite and
// negative counts, each in a column of its own per channel; then the brightest pixel and its
// luminance. Numbers with six significant digits.
std::vector<std::string> statistics_lines(const picture_statistics& statistics);
