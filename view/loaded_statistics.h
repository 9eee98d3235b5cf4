// The statistics of the picture on view, as its loader gathered them before the display tone:
// what the statistics panel shows, what the sun is found from, and whether the clipping markers
// need to look at the samples at all.
#pragma once

#include "picture/picture_statistics.h"

// Set by whoever loads the picture that is shown; all zeros, and no brightest pixel, before.
extern picture_statistics loaded_statistics;
