// The row fill of render modes 1 and 2.
//
// Each step repeats the arithmetic of the per-pixel path operation for operation: the offset from
// the view's centre in double rounded once, normalize's sum of squares in float and root in
// double, the environment's row products summed left to right, the standard arc functions
// rounded to float, sample's wrap and its weighted sum in its order, and color_to_bytes. No
// operation is fused or reordered (the build forbids contraction). The AVX2 path computes four
// pixels at a time in the same single-precision operations, which SSE rounds exactly as the
// scalar code does; square roots are IEEE correctly rounded in double on either path, so
// (float)sqrt((double)x) agrees lane by lane; the arc functions come from arc_lanes, which is
// exact by construction. A lane outside the picture's ordinary wrap range (huge, infinite or NaN
// coordinates) or with a negative channel takes the one-pixel path for its group of four.
#include "app/view_fill.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "image/bilinear_taps.h"
#include "math/arc_lanes.h"
#include "math/avx2_switch.h"
#include "math/safe_acos.h"
#include "math/vector3.h"

namespace {

// One pixel at a time: the portable path, and the fallback of the AVX2 path.

// As the render step: exact in double from the integers, rounded once.
float centre_offset(std::int32_t position, std::int32_t size) {
  return static_cast<float>(static_cast<double>(position) - static_cast<double>(size) * 0.5);
}

float row_times(const matrix3& orientation, int i, const vector3& d) {
  const float* row = orientation.m[i];
  return row[0] * d.x + row[1] * d.y + row[2] * d.z;
}

float rounded_sqrt(float x) {
  return static_cast<float>(std::sqrt(static_cast<double>(x)));
}

struct point {
  float x, y;
};

// Where background_lightmap::color_at samples for direction d.
point lightmap_point(const matrix3& orientation, const vector3& d, float width, float height) {
  const float k = row_times(orientation, 0, d);
  const float q = 1.0f - k * k;
  float r = 0.0f;
  if (q > 0.0f) r = (safe_acos(k) / rounded_sqrt(q)) / 6.2831855f;
  const float e2 = row_times(orientation, 2, d);
  const float e1 = row_times(orientation, 1, d);
  return {(0.5f - e2 * r) * width, (e1 * r + 0.5f) * height};
}

// Where background_spheremap::color_at samples for direction d.
point spheremap_point(const matrix3& orientation, const vector3& d, float width, float height) {
  const float e0 = row_times(orientation, 0, d);
  const float e2 = row_times(orientation, 2, d);
  const float phi =
      static_cast<float>(std::atan2(static_cast<double>(e2), static_cast<double>(e0)));
  const float u = phi / -6.2831855f + 0.5f;
  const float length = rounded_sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  const float e1 = row_times(orientation, 1, d);
  const float v = safe_acos(e1 / length) / -3.1415927f;
  return {u * width, v * height};
}

// wrap_axis with one compare and add or subtract in place of the remainder for coordinates
// within one picture size of the picture; anything further goes to wrap_axis itself.
wrapped_axis wrapped(float x, std::int32_t size) {
  if (x > -2147483648.0f && x < 2147483648.0f) {
    std::int32_t i = static_cast<std::int32_t>(x);
    if (x < 0.0f) i -= 1;
    const float fraction = x - static_cast<float>(i);
    std::int32_t index = i;
    if (index < 0) {
      index += size;
    } else if (index >= size) {
      index -= size;
    }
    if (index >= 0 && index < size) return {index, fraction};
  }
  return wrap_axis(x, size);
}

// bmp_float::sample on the bare pixels.
color sampled(const color* pixels, std::int32_t width, std::int32_t height, float x, float y) {
  const wrapped_axis across = wrapped(x, width);
  const wrapped_axis down = wrapped(y, height);
  const std::ptrdiff_t step_x = across.index + 1 == width ? -std::ptrdiff_t{across.index} : 1;
  const std::ptrdiff_t step_y =
      down.index + 1 == height ? -std::ptrdiff_t{down.index} * width : std::ptrdiff_t{width};
  const color& p00 = pixels[static_cast<std::size_t>(down.index) * static_cast<std::size_t>(width) +
                            static_cast<std::size_t>(across.index)];
  const color& p10 = (&p00)[step_x];
  const color& p11 = (&p10)[step_y];
  const color& p01 = (&p11)[-step_x];
  const float fx = across.fraction, fy = down.fraction, gx = 1.0f - fx, gy = 1.0f - fy;
  return {p00.red * gx * gy + p10.red * fx * gy + p11.red * fx * fy + p01.red * gx * fy,
          p00.green * gx * gy + p10.green * fx * gy + p11.green * fx * fy + p01.green * gx * fy,
          p00.blue * gx * gy + p10.blue * fx * gy + p11.blue * fx * fy + p01.blue * gx * fy};
}

template <std::int32_t mode>
point environment_point(const view_fill_job& job, const vector3& d) {
  const float width = static_cast<float>(job.picture_width);
  const float height = static_cast<float>(job.picture_height);
  if constexpr (mode == 1) {
    return lightmap_point(job.orientation, d, width, height);
  } else {
    return spheremap_point(job.orientation, d, width, height);
  }
}

std::uint32_t pixel_at(const view_fill_job& job, point at) {
  return packed_color(sampled(job.pixels, job.picture_width, job.picture_height, at.x, at.y),
                      job.packing);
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

// Four pixels at a time.

struct lanes3 {
  __m128 x, y, z;
};

// Broadcast once per fill.
struct avx2_constants {
  __m128 m[3][3];
  __m128 focal_length;
  double half_view_width;
  __m128 picture_width, picture_height;
  __m128i width_lanes, height_lanes;
  __m256i width_wide;
  const float* channels;  // the picture as floats: red, green, blue of pixel i at 3 * i
};

[[gnu::target("avx2")]] avx2_constants constants_of(const view_fill_job& job) {
  avx2_constants k;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) k.m[i][j] = _mm_set1_ps(job.orientation.m[i][j]);
  }
  k.focal_length = _mm_set1_ps(job.focal_length);
  k.half_view_width = static_cast<double>(job.view_width) * 0.5;
  k.picture_width = _mm_set1_ps(static_cast<float>(job.picture_width));
  k.picture_height = _mm_set1_ps(static_cast<float>(job.picture_height));
  k.width_lanes = _mm_set1_epi32(job.picture_width);
  k.height_lanes = _mm_set1_epi32(job.picture_height);
  k.width_wide = _mm256_set1_epi64x(job.picture_width);
  k.channels = &job.pixels->red;
  return k;
}

[[gnu::target("avx2")]] inline __m128 rounded_sqrt_lanes(__m128 v) {
  return _mm256_cvtpd_ps(_mm256_sqrt_pd(_mm256_cvtps_pd(v)));
}

[[gnu::target("avx2")]] inline __m128 squares_lanes(const lanes3& v) {
  return _mm_add_ps(_mm_add_ps(_mm_mul_ps(v.x, v.x), _mm_mul_ps(v.y, v.y)), _mm_mul_ps(v.z, v.z));
}

// normalize: a zero length leaves the lane as it is.
[[gnu::target("avx2")]] inline lanes3 normalized(const lanes3& v) {
  const __m128 length = rounded_sqrt_lanes(squares_lanes(v));
  const __m128 zero = _mm_cmpeq_ps(length, _mm_setzero_ps());
  return {_mm_blendv_ps(_mm_div_ps(v.x, length), v.x, zero),
          _mm_blendv_ps(_mm_div_ps(v.y, length), v.y, zero),
          _mm_blendv_ps(_mm_div_ps(v.z, length), v.z, zero)};
}

[[gnu::target("avx2")]] inline __m128 row_lanes(const avx2_constants& k, int i, const lanes3& d) {
  return _mm_add_ps(_mm_add_ps(_mm_mul_ps(k.m[i][0], d.x), _mm_mul_ps(k.m[i][1], d.y)),
                    _mm_mul_ps(k.m[i][2], d.z));
}

struct point_lanes {
  __m128 x, y;
};

[[gnu::target("avx2")]] inline point_lanes lightmap_lanes(const avx2_constants& k,
                                                          const lanes3& d) {
  const __m128 k0 = row_lanes(k, 0, d);
  const __m128 q = _mm_sub_ps(_mm_set1_ps(1.0f), _mm_mul_ps(k0, k0));
  const __m128 angle_ratio = _mm_div_ps(safe_acos_avx2(k0), rounded_sqrt_lanes(q));
  // r = 0 (positive zero) wherever q > 0 fails, NaN included.
  const __m128 r = _mm_and_ps(_mm_div_ps(angle_ratio, _mm_set1_ps(6.2831855f)),
                              _mm_cmpgt_ps(q, _mm_setzero_ps()));
  const __m128 e2 = row_lanes(k, 2, d);
  const __m128 e1 = row_lanes(k, 1, d);
  return {_mm_mul_ps(_mm_sub_ps(_mm_set1_ps(0.5f), _mm_mul_ps(e2, r)), k.picture_width),
          _mm_mul_ps(_mm_add_ps(_mm_mul_ps(e1, r), _mm_set1_ps(0.5f)), k.picture_height)};
}

[[gnu::target("avx2")]] inline point_lanes spheremap_lanes(const avx2_constants& k,
                                                           const lanes3& d) {
  const __m128 e0 = row_lanes(k, 0, d);
  const __m128 e2 = row_lanes(k, 2, d);
  const __m128 phi = atan2_avx2(e2, e0);
  const __m128 u = _mm_add_ps(_mm_div_ps(phi, _mm_set1_ps(-6.2831855f)), _mm_set1_ps(0.5f));
  const __m128 length = rounded_sqrt_lanes(squares_lanes(d));
  const __m128 e1 = row_lanes(k, 1, d);
  const __m128 v = _mm_div_ps(safe_acos_avx2(_mm_div_ps(e1, length)), _mm_set1_ps(-3.1415927f));
  return {_mm_mul_ps(u, k.picture_width), _mm_mul_ps(v, k.picture_height)};
}

// wrapped() on four lanes; false when a lane is beyond one picture size (or not a number).
[[gnu::target("avx2")]] inline bool wrap_lanes(__m128 x, __m128i size, __m128i& index,
                                               __m128& fraction) {
  const __m128 in_int_range = _mm_and_ps(_mm_cmpgt_ps(x, _mm_set1_ps(-2147483648.0f)),
                                         _mm_cmplt_ps(x, _mm_set1_ps(2147483648.0f)));
  // Truncation, minus 1 for negatives (the mask is -1 there).
  __m128i i =
      _mm_add_epi32(_mm_cvttps_epi32(x), _mm_castps_si128(_mm_cmplt_ps(x, _mm_setzero_ps())));
  fraction = _mm_sub_ps(x, _mm_cvtepi32_ps(i));
  i = _mm_add_epi32(i, _mm_and_si128(_mm_cmplt_epi32(i, _mm_setzero_si128()), size));
  i = _mm_sub_epi32(i, _mm_andnot_si128(_mm_cmplt_epi32(i, size), size));
  const __m128i inside =
      _mm_and_si128(_mm_cmpgt_epi32(i, _mm_set1_epi32(-1)), _mm_cmplt_epi32(i, size));
  index = i;
  return _mm_movemask_ps(_mm_and_ps(in_int_range, _mm_castsi128_ps(inside))) == 0xF;
}

// Pixel indices to float indices: three floats per pixel.
[[gnu::target("avx2")]] inline __m256i floats(__m256i pixel) {
  return _mm256_add_epi64(pixel, _mm256_slli_epi64(pixel, 1));
}

// The weighted sum of one channel in sample's order.
[[gnu::target("avx2")]] inline __m128 weighted(__m128 p00, __m128 p10, __m128 p11, __m128 p01,
                                               __m128 fx, __m128 fy, __m128 gx, __m128 gy) {
  __m128 sum = _mm_mul_ps(_mm_mul_ps(p00, gx), gy);
  sum = _mm_add_ps(sum, _mm_mul_ps(_mm_mul_ps(p10, fx), gy));
  sum = _mm_add_ps(sum, _mm_mul_ps(_mm_mul_ps(p11, fx), fy));
  return _mm_add_ps(sum, _mm_mul_ps(_mm_mul_ps(p01, gx), fy));
}

// sample on four lanes; false when a lane needs the far wrap.
[[gnu::target("avx2")]] inline bool sample_lanes(const avx2_constants& k, point_lanes at,
                                                 __m128& red, __m128& green, __m128& blue) {
  __m128i ix, iy;
  __m128 fx, fy;
  if (!wrap_lanes(at.x, k.width_lanes, ix, fx) || !wrap_lanes(at.y, k.height_lanes, iy, fy))
    return false;

  // Neighbours by stepping from P00, the wrap patched in at the last column and the last row.
  const __m128i one = _mm_set1_epi32(1);
  const __m128i last_column = _mm_cmpeq_epi32(_mm_add_epi32(ix, one), k.width_lanes);
  const __m128i step_x = _mm_blendv_epi8(one, _mm_sub_epi32(_mm_setzero_si128(), ix), last_column);
  const __m256i row_start = _mm256_mul_epi32(_mm256_cvtepi32_epi64(iy), k.width_wide);
  const __m256i last_row =
      _mm256_cvtepi32_epi64(_mm_cmpeq_epi32(_mm_add_epi32(iy, one), k.height_lanes));
  const __m256i step_y = _mm256_blendv_epi8(
      k.width_wide, _mm256_sub_epi64(_mm256_setzero_si256(), row_start), last_row);
  const __m256i wide_step_x = _mm256_cvtepi32_epi64(step_x);
  const __m256i p00 = _mm256_add_epi64(row_start, _mm256_cvtepi32_epi64(ix));
  const __m256i p10 = _mm256_add_epi64(p00, wide_step_x);
  const __m256i p11 = _mm256_add_epi64(p10, step_y);
  const __m256i p01 = _mm256_sub_epi64(p11, wide_step_x);

  const __m256i f00 = floats(p00), f10 = floats(p10), f11 = floats(p11), f01 = floats(p01);
  const __m128 gx = _mm_sub_ps(_mm_set1_ps(1.0f), fx);
  const __m128 gy = _mm_sub_ps(_mm_set1_ps(1.0f), fy);
  const float* c = k.channels;
  red = weighted(_mm256_i64gather_ps(c, f00, 4), _mm256_i64gather_ps(c, f10, 4),
                 _mm256_i64gather_ps(c, f11, 4), _mm256_i64gather_ps(c, f01, 4), fx, fy, gx, gy);
  c = k.channels + 1;
  green = weighted(_mm256_i64gather_ps(c, f00, 4), _mm256_i64gather_ps(c, f10, 4),
                   _mm256_i64gather_ps(c, f11, 4), _mm256_i64gather_ps(c, f01, 4), fx, fy, gx, gy);
  c = k.channels + 2;
  blue = weighted(_mm256_i64gather_ps(c, f00, 4), _mm256_i64gather_ps(c, f10, 4),
                  _mm256_i64gather_ps(c, f11, 4), _mm256_i64gather_ps(c, f01, 4), fx, fy, gx, gy);
  return true;
}

// Pixels x0 .. x0 + 3 of the row at ry.
template <std::int32_t mode>
[[gnu::target("avx2")]] inline __m128i group_pixels(const view_fill_job& job,
                                                    const avx2_constants& k, std::int32_t x0,
                                                    __m128 ry) {
  const __m128i columns = _mm_add_epi32(_mm_set1_epi32(x0), _mm_setr_epi32(0, 1, 2, 3));
  const __m128 rx = _mm256_cvtpd_ps(
      _mm256_sub_pd(_mm256_cvtepi32_pd(columns), _mm256_set1_pd(k.half_view_width)));
  const lanes3 d = normalized({rx, ry, k.focal_length});
  point_lanes at;
  if constexpr (mode == 1) {
    at = lightmap_lanes(k, d);
  } else {
    at = spheremap_lanes(k, d);
  }

  __m128 red, green, blue;
  __m128i out;
  if (sample_lanes(k, at, red, green, blue)) {
    if (packed_color_lanes(red, green, blue, job.packing, out)) return out;
    // A negative channel: color_to_bytes for each lane.
    alignas(16) float r[4], g[4], b[4];
    alignas(16) std::uint32_t pixels[4];
    _mm_store_ps(r, red);
    _mm_store_ps(g, green);
    _mm_store_ps(b, blue);
    for (int i = 0; i < 4; ++i) pixels[i] = packed_color(color{r[i], g[i], b[i]}, job.packing);
    return _mm_load_si128(reinterpret_cast<const __m128i*>(pixels));
  }
  // Coordinates far outside the picture: the one-pixel sample for each lane.
  alignas(16) float xs[4], ys[4];
  alignas(16) std::uint32_t pixels[4];
  _mm_store_ps(xs, at.x);
  _mm_store_ps(ys, at.y);
  for (int i = 0; i < 4; ++i) pixels[i] = pixel_at(job, {xs[i], ys[i]});
  return _mm_load_si128(reinterpret_cast<const __m128i*>(pixels));
}

template <std::int32_t mode>
[[gnu::target("avx2")]] void avx2_rows(const view_fill_job& job, std::int32_t first_row,
                                       std::int32_t end_row, std::uint32_t* view) {
  const avx2_constants k = constants_of(job);
  const std::int32_t width = job.view_width;
  for (std::int32_t y = first_row; y < end_row; ++y) {
    const __m128 ry = _mm_set1_ps(centre_offset(y, job.view_height));
    std::uint32_t* row = view + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    std::int32_t x0 = 0;
    for (; x0 <= width - 4; x0 += 4) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x0), group_pixels<mode>(job, k, x0, ry));
    }
    if (x0 < width) {
      // The last pixels of a row: a whole group, of which only the pixels inside are kept.
      alignas(16) std::uint32_t tail[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(tail), group_pixels<mode>(job, k, x0, ry));
      std::memcpy(row + x0, tail, sizeof(std::uint32_t) * static_cast<std::size_t>(width - x0));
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
