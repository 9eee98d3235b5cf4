// What a picture's values are, gathered by the loader over the store as read, before the display
// tone: per channel the smallest, largest and mean value, the brightest pixel and counts of the
// values that show as something other than they are (NaN, infinite, negative).
//
// - NaN values are left out of min, max and mean; they are only counted.
// - min and max take infinite values (an infinite value is the min or max it is); the mean is of
//   the finite values alone, so that one infinite value does not hide what the rest are, and the
//   infinite ones are counted instead. The sums are in double.
// - A channel without any value that is not NaN has min and max NaN; one without a finite value
//   has mean NaN.
// - The counts are of channel values, per channel: a pixel whose three channels are NaN counts
//   three times, once in each channel. Negative means below zero: -0.0 is not negative, -Inf is
//   (and is infinite as well).
// - Luminance is the Rec. 709 sum 0.2126 R + 0.7152 G + 0.0722 B, in double, in that order. The
//   maximum is over the pixels whose luminance is not NaN (a pixel with a NaN channel has none);
//   on a tie the first pixel in row order (top row first, left to right) is the one named. A
//   picture without such a pixel has luminance_max NaN and its pixel at (-1, -1).
//
// The result does not depend on the number of worker threads: the store is cut into runs of a
// fixed length, each run is gathered on its own, and the runs are combined in their order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "image/color.h"

class bmp_float;

struct channel_statistics {
  float min = 0.0f;
  float max = 0.0f;
  double mean = 0.0;
  std::int64_t nan_count = 0;
  std::int64_t infinite_count = 0;
  std::int64_t negative_count = 0;
};

struct picture_statistics {
  std::array<channel_statistics, 3> channels{};  // red, green, blue
  double luminance_max = 0.0;
  std::int32_t luminance_max_x = -1;
  std::int32_t luminance_max_y = -1;
};

// The luminance that the statistics use.
inline double luminance_of(const color& c) {
  return 0.2126 * static_cast<double>(c.red) + 0.7152 * static_cast<double>(c.green) +
         0.0722 * static_cast<double>(c.blue);
}

// The statistics of a width x height store, row 0 at the top, on the worker threads.
picture_statistics gather_statistics(const color* pixels, std::int32_t width, std::int32_t height);

// The reference: the same runs and lanes on the calling thread alone, value by value without
// the vector path, run after run in the same order. gather_statistics gives the same result bit
// for bit.
picture_statistics gather_statistics_in_order(const color* pixels, std::int32_t width,
                                              std::int32_t height);

// The display tone of the picture, as picture.set_tone(gamma, exposure) gives it, with the
// statistics of its values as they were before it: gathered in the tone's own pass, each block
// of pixels just before it is toned, while it is in cache. The statistics are
// gather_statistics's bit for bit.
picture_statistics set_tone_gathering_statistics(bmp_float& picture, float gamma,
                                                 float exposure);

// For tests and benchmarks: false keeps the statistics on their SSE2 path where the processor
// has AVX2 as well, so that the two can be compared on one machine; true restores the
// processor's choice.
void allow_wide_statistics(bool allowed);
