// Zero-filled pixel stores for the image classes.
//
// Stores never throw: a failed allocation gives nullptr, and callers leave the
// image empty. Large stores come as fresh pages straight from the kernel, so a
// store that is never written costs no time and no resident memory.
#pragma once

#include <cstddef>

void* allocate_pixel_store(std::size_t bytes);
void release_pixel_store(void* store);
