// A colour as one 32-bit pixel: color_to_bytes placed in one of the two layouts that the view
// writes, one pixel at a time or eight at a time with AVX2.
#pragma once

#include <bit>
#include <cstdint>

#include "view/color_to_bytes.h"
#include "image/color.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include "image/color_lanes.h"
#endif

enum class pixel_packing {
  display_rgb0,  // bytes red, green, blue, 0 in memory order: the display buffer
  export_1rgb,   // bytes 1, red, green, blue: the export image
};

// The value whose bytes in memory order are those of the packing, whatever the byte order.
constexpr std::uint32_t packed_bytes(std::uint32_t red, std::uint32_t green, std::uint32_t blue,
                                     pixel_packing packing) {
  if constexpr (std::endian::native == std::endian::little) {
    return packing == pixel_packing::display_rgb0 ? red | green << 8 | blue << 16
                                                  : 1u | red << 8 | green << 16 | blue << 24;
  } else {
    return packing == pixel_packing::display_rgb0 ? red << 24 | green << 16 | blue << 8
                                                  : 1u << 24 | red << 16 | green << 8 | blue;
  }
}

// color_to_bytes(c) in the given packing.
inline std::uint32_t packed_color(const color& c, pixel_packing packing) {
  return packed_bytes(channel_byte(c.red), channel_byte(c.green), channel_byte(c.blue), packing);
}

#if defined(__x86_64__)
// Eight lanes of one channel as bytes in 32-bit lanes: channel_byte lane by lane.
[[gnu::target("avx2")]] inline __m256i channel_byte_lanes(__m256 channel) {
  // minps gives its second operand, 1, when the first is NaN; the mask of "above 0", false for
  // NaN and negative values, then makes those 0.
  const __m256 clipped = _mm256_min_ps(channel, _mm256_set1_ps(1.0f));
  const __m256 v =
      _mm256_and_ps(clipped, _mm256_cmp_ps(channel, _mm256_setzero_ps(), _CMP_GT_OQ));
  // v * 255 is exact in double, so the truncation sees the exact product.
  const __m256d scale = _mm256_set1_pd(255.0);
  const __m128i low =
      _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(v)), scale));
  const __m128i high =
      _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(v, 1)), scale));
  return _mm256_set_m128i(high, low);
}

// Eight pixels of color_to_bytes in the packing.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i packed_color_lanes(
    const color_lanes& c, pixel_packing packing) {
  static_assert(std::endian::native == std::endian::little);
  const __m256i r = channel_byte_lanes(c.red);
  const __m256i g = channel_byte_lanes(c.green);
  const __m256i b = channel_byte_lanes(c.blue);
  if (packing == pixel_packing::display_rgb0) {
    return _mm256_or_si256(r, _mm256_or_si256(_mm256_slli_epi32(g, 8), _mm256_slli_epi32(b, 16)));
  }
  return _mm256_or_si256(_mm256_or_si256(_mm256_set1_epi32(1), _mm256_slli_epi32(r, 8)),
                         _mm256_or_si256(_mm256_slli_epi32(g, 16), _mm256_slli_epi32(b, 24)));
}
#endif
