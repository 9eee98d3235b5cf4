// How the render step shares out the rows of a view among the worker pool.
#pragma once

#include <cstdint>
#include <functional>

// Calls fill(begin, end) for rows [0, height) in bands of 32 rows, on the pool's threads, and
// returns when every band is filled.
void fill_in_bands(std::int32_t height,
                   const std::function<void(std::int32_t begin, std::int32_t end)>& fill);
