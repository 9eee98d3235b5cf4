// The row fill of render modes 1 and 2.
//
// Each step repeats the arithmetic of the per-pixel path operation for operation: the offset from
// the view's centre in double rounded once, normalize's sum of squares in float and root in
// double, the environment's row products summed left to right, the standard arc functions
// rounded to float, sample's wrap and its weighted sum in its order, and color_to_bytes. No
// operation is fused or reordered (the build forbids contraction). The AVX2 path computes eight
// pixels at a time in the same single-precision operations, which the vector unit rounds exactly
// as the scalar code does; the square roots (float)sqrt((double)x) are exact on either path,
// since IEEE roots are correctly rounded (the AVX2 path takes the float root and divides by the
// constants through a double reciprocal, both equal to the steps they replace for every float:
// exact_shortcuts.h); the arc functions come from arc_lanes (eight lanes with AVX-512 where
// the processor has it), which is exact by construction; the sample is bilinear_lanes, the lane
// form of bilinear_sample. A group of eight with a lane outside the picture's ordinary wrap range
// (huge, infinite or NaN coordinates) takes the one-pixel path, and so does every group in a
// picture of more than 2^32 pixels, whose pixel indices do not fit the lanes. The lanes' float
// offsets are 64 bits wide, so pictures of more than 2^31 floats take the lanes.
#include "view/view_fill.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "view/exact_shortcuts.h"
#include "image/bilinear_lanes.h"
#include "image/bilinear_sample.h"
#include "image/color_lanes.h"
#include "math/arc_lanes.h"
#include "math/avx2_switch.h"
#include "math/environment_map.h"
#include "math/vector3.h"

float centre_offset(std::int32_t position, std::int32_t size) {
  return static_cast<float>(static_cast<double>(position) - static_cast<double>(size) * 0.5);
}

namespace {

// One pixel at a time: the portable path, and the fallback of the AVX2 path.

template <std::int32_t mode>
picture_point environment_point(const view_fill_job& job, const vector3& d) {
  const float width = static_cast<float>(job.picture_width);
  const float height = static_cast<float>(job.picture_height);
  if constexpr (mode == 1) {
    return lightmap_point(job.orientation, d, width, height);
  } else {
    return spheremap_point(job.orientation, d, width, height);
  }
}

std::uint32_t pixel_at(const view_fill_job& job, picture_point at) {
  return packed_color(
      bilinear_sample(job.pixels, job.picture_width, job.picture_height, at.x, at.y), job.packing);
}

template <std::int32_t mode>
void scalar_rows(const view_fill_job& job, std::int32_t first_row, std::int32_t end_row,
                 std::uint32_t* view) {
  for (std::int32_t y = first_row; y < end_row; ++y) {
    const float ry = centre_offset(y, job.view_height);
    std::uint32_t* row =
        view + static_cast<std::size_t>(y) * static_cast<std::size_t>(job.view_width);
    for (std::int32_t x = 0; x < job.view_width; ++x) {
      vector3 d{centre_offset(x, job.view_width), ry, job.focal_length};
      normalize(d);
      row[x] = pixel_at(job, environment_point<mode>(job, d));
    }
  }
}

#if defined(__x86_64__)

// The AVX2 path works through each row in blocks, in phases whose iterations do not depend on
// each other, so that the processor overlaps the long latencies (square roots, divisions, the arc
// routines) of many pixels: directions and row products eight pixels at a time, the arc functions
// four at a time, picture coordinates, the wrap and the neighbours with a prefetch of the picture
// rows, then (three blocks later) the samples and the bytes, eight at a time.

constexpr std::int32_t block_pixels = 64;  // a multiple of 8
// How many blocks the front phases run ahead of the samples: enough for the picture's lines to
// arrive from memory on a loaded machine, little enough for the scratch to stay in L1.
constexpr std::int64_t ahead = 3;

// Broadcast once per fill.
struct avx2_constants {
  __m256 m[3][3];
  __m256 focal_length;
  __m256 picture_width, picture_height;
  __m256i width_lanes, height_lanes;
  const float* channels;  // the picture as floats: red, green, blue of pixel i at 3 * i
  // Whether every pixel index of the picture fits 32 unsigned bits, as the lanes compute them.
  bool lane_indices;
};

[[gnu::target("avx2")]] avx2_constants constants_of(const view_fill_job& job) {
  avx2_constants k;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) k.m[i][j] = _mm256_set1_ps(job.orientation.m[i][j]);
  }
  k.focal_length = _mm256_set1_ps(job.focal_length);
  k.picture_width = _mm256_set1_ps(static_cast<float>(job.picture_width));
  k.picture_height = _mm256_set1_ps(static_cast<float>(job.picture_height));
  k.width_lanes = _mm256_set1_epi32(job.picture_width);
  k.height_lanes = _mm256_set1_epi32(job.picture_height);
  k.channels = &job.pixels->red;
  k.lane_indices = std::uint64_t{static_cast<std::uint32_t>(job.picture_width)} *
                       static_cast<std::uint32_t>(job.picture_height) <=
                   std::uint64_t{1} << 32;
  return k;
}

// Per-block values between the phases; a local of each fill, so threads share nothing.
struct block_scratch {
  alignas(32) float a[block_pixels];      // mode 1: k = e0; mode 2: e0
  alignas(32) float b[block_pixels];      // mode 1: e1; mode 2: t = e1 / length
  alignas(32) float c[block_pixels];      // e2
  alignas(32) float angle[block_pixels];  // mode 1: safe_acos(k); mode 2: safe_acos(t)
  alignas(32) float phi[block_pixels];    // mode 2: atan2(e2, e0)
  alignas(32) float x[block_pixels];
  alignas(32) float y[block_pixels];
  // Where each lane samples: its fractions and the offsets of P00, P10, P11 and P01 in the
  // picture's floats, found blocks ahead so that the picture rows can be fetched meanwhile.
  alignas(32) float fx[block_pixels];
  alignas(32) float fy[block_pixels];
  alignas(32) std::int64_t at00[block_pixels];
  alignas(32) std::int64_t at10[block_pixels];
  alignas(32) std::int64_t at11[block_pixels];
  alignas(32) std::int64_t at01[block_pixels];
  // All eight lanes of the group within one picture size, in a picture whose pixel indices fit
  // the lanes.
  bool ordinary[block_pixels / 8];
};

[[gnu::target("avx2")]] inline __m256 squares_lanes(__m256 x, __m256 y, __m256 z) {
  return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(x, x), _mm256_mul_ps(y, y)),
                       _mm256_mul_ps(z, z));
}

[[gnu::target("avx2")]] inline __m256 row_lanes(const avx2_constants& k, int i, __m256 x, __m256 y,
                                                __m256 z) {
  return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(k.m[i][0], x), _mm256_mul_ps(k.m[i][1], y)),
                       _mm256_mul_ps(k.m[i][2], z));
}

// Phase 1: the normalised direction of each pixel and what the environment needs of it.
template <std::int32_t mode>
[[gnu::target("avx2")]] inline void directions(const avx2_constants& k, const float* rx_of,
                                               __m256 ry, block_scratch& s) {
  for (std::int32_t i = 0; i < block_pixels; i += 8) {
    const __m256 rx = _mm256_loadu_ps(rx_of + i);
    // normalize: a zero length leaves the vector as it is.
    const __m256 length = rounded_sqrt_lanes(squares_lanes(rx, ry, k.focal_length));
    const __m256 zero = _mm256_cmp_ps(length, _mm256_setzero_ps(), _CMP_EQ_OQ);
    const __m256 dx = _mm256_blendv_ps(_mm256_div_ps(rx, length), rx, zero);
    const __m256 dy = _mm256_blendv_ps(_mm256_div_ps(ry, length), ry, zero);
    const __m256 dz = _mm256_blendv_ps(_mm256_div_ps(k.focal_length, length), k.focal_length, zero);
    const __m256 e0 = row_lanes(k, 0, dx, dy, dz);
    const __m256 e1 = row_lanes(k, 1, dx, dy, dz);
    const __m256 e2 = row_lanes(k, 2, dx, dy, dz);
    _mm256_store_ps(s.a + i, e0);
    _mm256_store_ps(s.c + i, e2);
    if constexpr (mode == 1) {
      _mm256_store_ps(s.b + i, e1);
    } else {
      // The latitude map takes the length again, of the normalised direction.
      _mm256_store_ps(s.b + i, _mm256_div_ps(e1, rounded_sqrt_lanes(squares_lanes(dx, dy, dz))));
    }
  }
}

// Phase 2: the arc functions.
template <std::int32_t mode>
[[gnu::target("avx2")]] inline void angles(block_scratch& s) {
  if constexpr (mode == 1) {
    safe_acos_block(s.a, s.angle, block_pixels);
  } else {
    atan2_block(s.c, s.a, s.phi, block_pixels);
    safe_acos_block(s.b, s.angle, block_pixels);
  }
}

// Phase 3: the picture coordinates that color_at hands to sample.
template <std::int32_t mode>
[[gnu::target("avx2")]] inline void coordinates(const avx2_constants& k, block_scratch& s) {
  for (std::int32_t i = 0; i < block_pixels; i += 8) {
    if constexpr (mode == 1) {
      const __m256 k0 = _mm256_load_ps(s.a + i);
      const __m256 q = _mm256_sub_ps(_mm256_set1_ps(1.0f), _mm256_mul_ps(k0, k0));
      const __m256 ratio = _mm256_div_ps(_mm256_load_ps(s.angle + i), rounded_sqrt_lanes(q));
      // r = 0 (positive zero) wherever q > 0 fails, NaN included.
      const __m256 r = _mm256_and_ps(divided_lanes(ratio, reciprocal_of_two_pi),
                                     _mm256_cmp_ps(q, _mm256_setzero_ps(), _CMP_GT_OQ));
      const __m256 e1 = _mm256_load_ps(s.b + i);
      const __m256 e2 = _mm256_load_ps(s.c + i);
      _mm256_store_ps(s.x + i,
                      _mm256_mul_ps(_mm256_sub_ps(_mm256_set1_ps(0.5f), _mm256_mul_ps(e2, r)),
                                    k.picture_width));
      _mm256_store_ps(s.y + i,
                      _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(e1, r), _mm256_set1_ps(0.5f)),
                                    k.picture_height));
    } else {
      const __m256 u =
          _mm256_add_ps(divided_lanes(_mm256_load_ps(s.phi + i), reciprocal_of_minus_two_pi),
                        _mm256_set1_ps(0.5f));
      const __m256 v = divided_lanes(_mm256_load_ps(s.angle + i), reciprocal_of_minus_pi);
      _mm256_store_ps(s.x + i, _mm256_mul_ps(u, k.picture_width));
      _mm256_store_ps(s.y + i, _mm256_mul_ps(v, k.picture_height));
    }
  }
}

// Phase 4a: the wrap of each lane's coordinates and its neighbours, a step from P00 to the right
// and one down, back to the first column from the last and to the first row from the last, and
// a prefetch of the lines that the samples will read.
[[gnu::target("avx2")]] inline void sample_positions(const avx2_constants& k, block_scratch& s) {
  for (std::int32_t g = 0; g < block_pixels / 8; ++g) {
    const std::int32_t first = 8 * g;
    bilinear_taps_lanes taps;
    s.ordinary[g] =
        k.lane_indices && find_taps_lanes(_mm256_load_ps(s.x + first), _mm256_load_ps(s.y + first),
                                          k.width_lanes, k.height_lanes, taps);
    if (!s.ordinary[g]) continue;
    _mm256_store_ps(s.fx + first, taps.fx);
    _mm256_store_ps(s.fy + first, taps.fy);
    for (int half = 0; half < 2; ++half) {
      const std::int32_t at = first + 4 * half;
      _mm256_store_si256(reinterpret_cast<__m256i*>(s.at00 + at), taps.at00[half]);
      _mm256_store_si256(reinterpret_cast<__m256i*>(s.at10 + at), taps.at10[half]);
      _mm256_store_si256(reinterpret_cast<__m256i*>(s.at11 + at), taps.at11[half]);
      _mm256_store_si256(reinterpret_cast<__m256i*>(s.at01 + at), taps.at01[half]);
    }
    // A prefetch of a line already on its way costs less than the branch that would skip it. The
    // ends of P10 and P11 are fetched too: a pair of pixels crosses a line a third of the time.
    // Into the second-level cache: three blocks' lines crowd the first level, and a fetch from
    // the second is short enough for the out-of-order window to hide.
    for (int i = 0; i < 8; ++i) {
      _mm_prefetch(reinterpret_cast<const char*>(k.channels + s.at00[first + i]), _MM_HINT_T1);
      _mm_prefetch(reinterpret_cast<const char*>(k.channels + s.at01[first + i]), _MM_HINT_T1);
      _mm_prefetch(reinterpret_cast<const char*>(k.channels + s.at10[first + i] + 2), _MM_HINT_T1);
      _mm_prefetch(reinterpret_cast<const char*>(k.channels + s.at11[first + i] + 2), _MM_HINT_T1);
    }
  }
}

// Phase 4b: eight pixels, lanes first .. first + 7 of the block.
[[gnu::target("avx2")]] inline __m256i sampled_pixels(const view_fill_job& job,
                                                      const avx2_constants& k,
                                                      const block_scratch& s, std::int32_t first) {
  if (!s.ordinary[first / 8]) {
    // Coordinates far outside the picture: the one-pixel sample for each lane.
    alignas(32) std::uint32_t pixels[8];
    for (int i = 0; i < 8; ++i) pixels[i] = pixel_at(job, {s.x[first + i], s.y[first + i]});
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(pixels));
  }
  const float* channels = k.channels;
  const std::int64_t* at00 = s.at00 + first;
  const std::int64_t* at10 = s.at10 + first;
  const std::int64_t* at11 = s.at11 + first;
  const std::int64_t* at01 = s.at01 + first;
  const color_lanes blend =
      blend_lanes(gather_colors([channels, at00](int lane) { return channels + at00[lane]; }),
                  gather_colors([channels, at10](int lane) { return channels + at10[lane]; }),
                  gather_colors([channels, at11](int lane) { return channels + at11[lane]; }),
                  gather_colors([channels, at01](int lane) { return channels + at01[lane]; }),
                  _mm256_load_ps(s.fx + first), _mm256_load_ps(s.fy + first));
  return packed_color_lanes(blend, job.packing);
}

// Phases 1 to 4a of block b, counted over the rows from first_row.
template <std::int32_t mode>
[[gnu::target("avx2")]] inline void front_phases(const view_fill_job& job, const avx2_constants& k,
                                                 const float* rx_of, std::int32_t first_row,
                                                 std::int32_t blocks, std::int64_t b,
                                                 block_scratch& s) {
  const std::int32_t y = first_row + static_cast<std::int32_t>(b / blocks);
  const std::int32_t x0 = static_cast<std::int32_t>(b % blocks) * block_pixels;
  directions<mode>(k, rx_of + x0, _mm256_set1_ps(centre_offset(y, job.view_height)), s);
  angles<mode>(s);
  coordinates<mode>(k, s);
  sample_positions(k, s);
}

template <std::int32_t mode>
[[gnu::target("avx2")]] void avx2_rows(const view_fill_job& job, std::int32_t first_row,
                                       std::int32_t end_row, std::uint32_t* view) {
  const avx2_constants k = constants_of(job);
  const std::int32_t width = job.view_width;
  // The column offsets are the same in every row; the table runs on to a whole block so that
  // the last block of a row reads defined values (its extra pixels are not stored).
  const std::int32_t blocks = (width + block_pixels - 1) / block_pixels;
  std::vector<float> rx_of(static_cast<std::size_t>(blocks) * block_pixels);
  for (std::size_t x = 0; x < rx_of.size(); ++x) {
    rx_of[x] = centre_offset(static_cast<std::int32_t>(x), width);
  }

  // Blocks in order over all the rows, the front phases of each `ahead` blocks before its
  // samples, so that the picture rows it reads are on their way meanwhile.
  const std::int64_t total = static_cast<std::int64_t>(end_row - first_row) * blocks;
  block_scratch scratch[ahead + 1];
  for (std::int64_t b = 0; b < ahead && b < total; ++b) {
    front_phases<mode>(job, k, rx_of.data(), first_row, blocks, b, scratch[b]);
  }
  for (std::int64_t b = 0; b < total; ++b) {
    if (b + ahead < total) {
      front_phases<mode>(job, k, rx_of.data(), first_row, blocks, b + ahead,
                         scratch[(b + ahead) % (ahead + 1)]);
    }
    const block_scratch& s = scratch[b % (ahead + 1)];
    const std::int32_t y = first_row + static_cast<std::int32_t>(b / blocks);
    const std::int32_t x0 = static_cast<std::int32_t>(b % blocks) * block_pixels;
    std::uint32_t* row = view + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x0;
    const std::int32_t count = std::min(block_pixels, width - x0);
    std::int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + i), sampled_pixels(job, k, s, i));
    }
    if (i < count) {
      // The last pixels of a row: a whole group, of which only those inside are kept.
      alignas(32) std::uint32_t tail[8];
      _mm256_store_si256(reinterpret_cast<__m256i*>(tail), sampled_pixels(job, k, s, i));
      std::memcpy(row + i, tail, sizeof(std::uint32_t) * static_cast<std::size_t>(count - i));
    }
  }
}

#endif  // __x86_64__

}  // namespace

void fill_view_rows(const view_fill_job& job, std::int32_t first_row, std::int32_t end_row,
                    std::uint32_t* view) {
#if defined(__x86_64__)
  if (avx2_enabled()) {
    if (job.mode == 1) {
      avx2_rows<1>(job, first_row, end_row, view);
    } else {
      avx2_rows<2>(job, first_row, end_row, view);
    }
    return;
  }
#endif
  if (job.mode == 1) {
    scalar_rows<1>(job, first_row, end_row, view);
  } else {
    scalar_rows<2>(job, first_row, end_row, view);
  }
}
