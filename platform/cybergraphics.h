// cybergraphics.library: putting true-colour pixel arrays into a raster port.
#pragma once

#include <cstdint>

#include "platform/graphics.h"

// Pixel formats of a source array.
inline constexpr std::uint32_t RECTFMT_RGB = 0;   // three bytes: red, green, blue
inline constexpr std::uint32_t RECTFMT_RGBA = 1;  // four bytes: red, green, blue, alpha
inline constexpr std::uint32_t RECTFMT_ARGB = 2;  // four bytes: alpha, red, green, blue

// Scales the source_width x source_height pixels at source (source_modulo bytes from one row
// to the next) to the destination rectangle of the raster port. At the source's own size every
// pixel is copied as it is. Otherwise each axis is filtered on its own: where it shrinks, a
// destination pixel is the average of the source pixels it covers, weighted by how much of each
// it covers; where it grows, it interpolates linearly between the two nearest source pixel
// centres (pixel x's centre at x + 0.5), holding the edge pixels beyond the outer centres.
// Alpha is ignored: the pixels are opaque. Returns the number of destination pixels written;
// nothing is written without a paint in progress, for an empty rectangle or an unknown format.
// The rows are shared out among the worker pool's threads (image/worker_pool.h); the pixels are
// the same for any number of them.
std::int32_t ScalePixelArray(const void* source, std::int32_t source_width,
                             std::int32_t source_height, std::int64_t source_modulo, RastPort* port,
                             std::int32_t dest_x, std::int32_t dest_y, std::int32_t dest_width,
                             std::int32_t dest_height, std::uint32_t source_format);

// ScalePixelArray's straight form, which the tests hold it to: the filter one channel at a time
// in one pass over the rows on the calling thread. The same pixels, more slowly.
std::int32_t scale_pixel_array_reference(const void* source, std::int32_t source_width,
                                         std::int32_t source_height, std::int64_t source_modulo,
                                         RastPort* port, std::int32_t dest_x, std::int32_t dest_y,
                                         std::int32_t dest_width, std::int32_t dest_height,
                                         std::uint32_t source_format);

// Frees the destination image that ScalePixelArray keeps between blits where it cannot write into
// the painter's own image; the next such blit makes a new one. Closing the library calls it.
void release_scaled_image();
