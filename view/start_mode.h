// The mode a picture opens in, from what the picture says of itself.
#pragma once

#include <cstdint>

// 2 (the latitude-longitude map) when the file says it is one, or when the picture is exactly
// twice as wide as it is high, the shape of nearly every published panorama; 1 (the light probe)
// otherwise.
std::int32_t start_mode(bool says_latlong, std::int32_t width, std::int32_t height);
