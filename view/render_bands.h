// How the render step shares out the rows of a view among the worker pool.
#pragma once

#include <cstdint>
#include <functional>

// Asked between two bands of rows by each thread of the render step, so it must be safe to call
// from any thread; true tells the step to stop.
using render_stop = bool (*)();

// Calls fill(begin, end) for rows [0, height) in bands of 32 rows, on the pool's threads, and
// returns when every band is filled. Once stop (null: never) holds, no thread starts another
// band; false then if bands were left undone.
bool fill_in_bands(std::int32_t height,
                   const std::function<void(std::int32_t begin, std::int32_t end)>& fill,
                   render_stop stop = nullptr);
