// cybergraphics.library on QPainter: pixel arrays become pixels of the port's painter's image.
//
// A rectangle of another size is filtered rather than sampled (unlike a plain nearest-neighbour
// blit), with a filter of our own: Qt's smooth scaler, and its conversion of an image of another
// format while drawing it, hand parts of the work to threads of Qt's pool and wait for them, and
// where a thread cannot be created (an address space limit) they wait for ever. Our own worker
// pool takes the rows instead; its bodies allocate nothing (every scratch row is made on the
// calling thread first), and where it has no threads the calling thread does all of it. The copy
// and the filter take AVX2 where the processor has it, the filter otherwise four channels in one
// vector; each keeps the straight filter's operations in its order, and the straight filter stays
// beside them as the reference that the tests hold them to.
//
// Where the painter draws 1:1 into an image of 32-bit 0xAARRGGBB pixels (a window's backing
// store on a 24- or 32-bit X visual is one) and nothing is clipped away, the pixels are written
// straight into that image: one pass, no copy by Qt. Otherwise they go into an image of Qt's RGB32
// format, kept from one blit to the next, which the painter then draws; where that image cannot
// be had, it is drawn a band of rows at a time, each the same pixels, after one line on the
// standard error.
#include "platform/cybergraphics.h"

#include <errno.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "image/worker_pool.h"
#include "math/avx2_switch.h"

namespace {

// Bytes of a destination band drawn when the whole rectangle cannot be had at once.
constexpr std::int64_t band_bytes = 256 * 1024;

// Destination rows that a worker takes at the least: fewer would cost more in hand-over (and, when
// filtering, in source rows filtered again at each band's top) than they save.
constexpr std::size_t rows_per_copy_range = 16;
constexpr std::int32_t rows_per_filter_band = 16;

// Each of the two lines about a lack of memory is written once.
bool slow_way_told = false;
bool not_drawn_told = false;

// The destination image kept from one blit to the next, when the painter's own image cannot be
// written directly.
QImage kept_image;

// Where one source pixel's red, green and blue bytes are, from the pixel's first byte.
struct source_layout {
  int pixel_size;
  int red;
};

source_layout layout_of(std::uint32_t format) {
  return {format == RECTFMT_RGB ? 3 : 4, format == RECTFMT_ARGB ? 1 : 0};
}

struct pixel_source {
  const unsigned char* bytes;
  std::int64_t modulo;
  source_layout layout;
  std::int32_t width, height;
};

// Destination rows of 0xAARRGGBB pixels: row y of the rectangle starts at first + y * stride.
struct pixel_target {
  unsigned char* first;
  std::int64_t stride;

  std::uint32_t* row(std::int32_t y) const {
    return reinterpret_cast<std::uint32_t*>(first + y * stride);
  }
};

// One axis of the filter: destination pixel d takes the source pixels index[i] with weight[i]
// for i in [start[d], start[d + 1]).
struct axis_taps {
  std::vector<std::size_t> start;
  std::vector<std::int32_t> index;
  std::vector<float> weight;
};

// Shrinking, destination pixel d covers source [d * s / n, (d + 1) * s / n) and weighs each
// source pixel by its share of that; otherwise it lies at (d + 0.5) * s / n - 0.5 between the
// two nearest source centres, held at the outer ones (at the same size: the pixel itself).
axis_taps taps_of(std::int32_t source, std::int32_t dest) {
  axis_taps taps;
  taps.start.reserve(static_cast<std::size_t>(dest) + 1);
  const double s = source, n = dest;
  for (std::int32_t d = 0; d < dest; ++d) {
    taps.start.push_back(taps.index.size());
    if (dest < source) {
      const double from = d * s / n, to = (d + 1) * s / n;
      for (auto i = static_cast<std::int32_t>(from); i < source && i < to; ++i) {
        const double overlap = std::min<double>(to, i + 1) - std::max<double>(from, i);
        if (overlap <= 0) continue;
        taps.index.push_back(i);
        taps.weight.push_back(static_cast<float>(overlap / (to - from)));
      }
      continue;
    }
    const double at = std::clamp((d + 0.5) * s / n - 0.5, 0.0, s - 1);
    const auto left = static_cast<std::int32_t>(std::floor(at));
    const double part = at - left;
    taps.index.push_back(left);
    taps.weight.push_back(static_cast<float>(1.0 - part));
    if (part > 0) {
      taps.index.push_back(left + 1);
      taps.weight.push_back(static_cast<float>(part));
    }
  }
  taps.start.push_back(taps.index.size());
  return taps;
}

// Both axes' taps, shared by every band of one blit, and the most source rows that any one
// destination row takes.
struct filter_taps {
  axis_taps across, down;
  std::size_t most_rows = 1;

  filter_taps(const pixel_source& source, std::int32_t dest_width, std::int32_t dest_height)
      : across(taps_of(source.width, dest_width)), down(taps_of(source.height, dest_height)) {
    for (std::size_t d = 0; d + 1 < down.start.size(); ++d)
      most_rows = std::max(most_rows, down.start[d + 1] - down.start[d]);
  }
};

// The filter, destination row by destination row. Each source row is filtered across once into a
// small ring of rows, however many destination rows take it: the rows that one destination row
// takes are consecutive and move down with it, so a ring one longer than the most that any
// destination row takes never drops a row still needed. The ring only saves work: a destination
// row comes out the same whichever rows the ring held before, so bands of rows, each with a ring
// of its own, give the pixels of one filter over all of them.
class filter {
 public:
  // Allocates all its scratch here, so that row() allocates nothing.
  filter(const pixel_source& source, const filter_taps& taps)
      : source_(source),
        taps_(taps),
        row_((taps.across.start.size() - 1) * 3),
        ring_(taps.most_rows + 1, std::vector<float>(row_.size())),
        ring_index_(taps.most_rows + 1, -1) {}

  // Destination row y into to as opaque 0xAARRGGBB values.
  void row(std::int32_t y, std::uint32_t* to) {
    const axis_taps& down = taps_.down;
    std::fill(row_.begin(), row_.end(), 0.0f);
    for (std::size_t j = down.start[y]; j < down.start[y + 1]; ++j) {
      const std::vector<float>& across = filtered_across(down.index[j]);
      const float row_weight = down.weight[j];
      for (std::size_t k = 0; k < row_.size(); ++k) row_[k] += row_weight * across[k];
    }
    // The nearest whole number, halves up: the values are never negative, and a float plus
    // one half is exact in double precision.
    auto byte = [](float value) {
      return std::min(static_cast<std::uint32_t>(static_cast<double>(value) + 0.5), 255u);
    };
    const std::size_t columns = row_.size() / 3;
    for (std::size_t x = 0; x < columns; ++x)
      to[x] = 0xFF000000u | byte(row_[x * 3]) << 16 | byte(row_[x * 3 + 1]) << 8 |
              byte(row_[x * 3 + 2]);
  }

 private:
  // Source row index filtered across: red, green and blue of each destination column.
  const std::vector<float>& filtered_across(std::int32_t index) {
    const std::size_t slot = static_cast<std::size_t>(index) % ring_.size();
    std::vector<float>& out = ring_[slot];
    if (ring_index_[slot] == index) return out;
    ring_index_[slot] = index;
    const axis_taps& across = taps_.across;
    const unsigned char* source_row =
        source_.bytes + index * source_.modulo + source_.layout.red;
    const std::size_t columns = across.start.size() - 1;
    for (std::size_t x = 0; x < columns; ++x) {
      float red = 0, green = 0, blue = 0;
      for (std::size_t i = across.start[x]; i < across.start[x + 1]; ++i) {
        const unsigned char* p =
            source_row + std::int64_t{across.index[i]} * source_.layout.pixel_size;
        const float w = across.weight[i];
        red += w * p[0];
        green += w * p[1];
        blue += w * p[2];
      }
      out[x * 3] = red;
      out[x * 3 + 1] = green;
      out[x * 3 + 2] = blue;
    }
    return out;
  }

  pixel_source source_;
  const filter_taps& taps_;
  std::vector<float> row_;  // red, green, blue of each destination pixel of the row
  std::vector<std::vector<float>> ring_;
  std::vector<std::int32_t> ring_index_;  // the source row each ring entry holds, or -1
};

// Four floats as one value: red, green, blue and a lane whose value is never used. Each lane
// takes exactly the operations of the filter's scalar arithmetic (a product, then a sum, never
// fused), so four channels at a time give the filter's own floats.
typedef float float4 __attribute__((vector_size(16)));
typedef std::int32_t int4 __attribute__((vector_size(16)));
typedef std::uint8_t byte4 __attribute__((vector_size(4)));

// The filter above with the three channels of a pixel in one float4, the same sums in the same
// order. Four-byte RGBA pixels are read as one value; the other formats byte by byte, so that no
// read goes past the last pixel's own bytes.
template <bool rgba>
class fast_filter {
 public:
  // Allocates all its scratch here, so that row() allocates nothing.
  fast_filter(const pixel_source& source, const filter_taps& taps)
      : source_(source),
        taps_(taps),
        columns_(taps.across.start.size() - 1),
        row_(columns_),
        ring_((taps.most_rows + 1) * columns_),
        ring_index_(taps.most_rows + 1, -1) {}

  // Destination row y into to as opaque 0xAARRGGBB values.
  void row(std::int32_t y, std::uint32_t* to) {
    const axis_taps& down = taps_.down;
    float4* sum = row_.data();
    for (std::size_t x = 0; x < columns_; ++x) sum[x] = float4{};
    for (std::size_t j = down.start[y]; j < down.start[y + 1]; ++j) {
      const float4* across = filtered_across(down.index[j]);
      const float row_weight = down.weight[j];
      for (std::size_t x = 0; x < columns_; ++x) sum[x] += row_weight * across[x];
    }
    // The nearest whole number, halves up, as the filter rounds through double precision: the
    // values are never negative and below 2^24, so the whole part and the fraction are exact.
    const float4 half = {0.5f, 0.5f, 0.5f, 0.5f};
    const int4 most = {255, 255, 255, 255};
    for (std::size_t x = 0; x < columns_; ++x) {
      const int4 whole = __builtin_convertvector(sum[x], int4);
      const float4 fraction = sum[x] - __builtin_convertvector(whole, float4);
      int4 rounded = whole - (fraction >= half);  // a true comparison is -1
      rounded = rounded > most ? most : rounded;
      to[x] = 0xFF000000u | static_cast<std::uint32_t>(rounded[0]) << 16 |
              static_cast<std::uint32_t>(rounded[1]) << 8 | static_cast<std::uint32_t>(rounded[2]);
    }
  }

 private:
  static float4 pixel(const unsigned char* p) {
    if constexpr (rgba) {
#if defined(__SSE2__)
      // Widened to 32-bit lanes and converted in registers; the compiler would go byte by byte.
      std::int32_t word;
      std::memcpy(&word, p, sizeof word);
      const __m128i zero = _mm_setzero_si128();
      const __m128i lanes =
          _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
      return reinterpret_cast<float4>(_mm_cvtepi32_ps(lanes));
#else
      byte4 bytes;
      std::memcpy(&bytes, p, sizeof bytes);
      return __builtin_convertvector(bytes, float4);
#endif
    } else {
      return float4{static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]),
                    0.0f};
    }
  }

  // Source row index filtered across: red, green and blue of each destination column.
  const float4* filtered_across(std::int32_t index) {
    const std::size_t slot = static_cast<std::size_t>(index) % ring_index_.size();
    float4* out = ring_.data() + slot * columns_;
    if (ring_index_[slot] == index) return out;
    ring_index_[slot] = index;
    const axis_taps& across = taps_.across;
    const unsigned char* source_row =
        source_.bytes + index * source_.modulo + source_.layout.red;
    const std::size_t* start = across.start.data();
    const std::int32_t* tap_index = across.index.data();
    const float* tap_weight = across.weight.data();
    const std::int64_t pixel_size = source_.layout.pixel_size;
    for (std::size_t x = 0; x < columns_; ++x) {
      float4 sum = {};
      for (std::size_t i = start[x]; i < start[x + 1]; ++i)
        sum += tap_weight[i] * pixel(source_row + tap_index[i] * pixel_size);
      out[x] = sum;
    }
    return out;
  }

  pixel_source source_;
  const filter_taps& taps_;
  std::size_t columns_;
  std::vector<float4> row_;   // the sums of each destination pixel of the row
  std::vector<float4> ring_;  // one row of columns_ per entry
  std::vector<std::int32_t> ring_index_;  // the source row each ring entry holds, or -1
};

#if defined(__x86_64__)
// The across taps for eight destination columns at a time: every column with the same number of
// taps (the most that any column has), tap t of column x at [t * padded + x]. A column's missing
// taps, and the columns past the last one up to a multiple of eight, take source pixel 0 with a
// weight of 0: a product of 0 added to a sum that is never negative leaves it as it is, so the
// sums of the real columns are the filter's own.
struct padded_taps {
  std::size_t columns = 0, padded = 0, taps = 0;
  std::vector<std::int32_t> index;
  std::vector<float> weight;

  explicit padded_taps(const axis_taps& across)
      : columns(across.start.size() - 1), padded((columns + 7) / 8 * 8) {
    for (std::size_t x = 0; x < columns; ++x)
      taps = std::max(taps, across.start[x + 1] - across.start[x]);
    index.assign(taps * padded, 0);
    weight.assign(taps * padded, 0.0f);
    for (std::size_t x = 0; x < columns; ++x)
      for (std::size_t i = across.start[x], t = 0; i < across.start[x + 1]; ++i, ++t) {
        index[t * padded + x] = across.index[i];
        weight[t * padded + x] = across.weight[i];
      }
  }
};

// The filter above for four-byte RGBA pixels with AVX2, eight destination columns at a time and
// each channel in a plane of its own: the same sums in the same order (a product, then a sum,
// never fused), and the same rounding as the fast filter.
class avx2_filter {
 public:
  // Allocates all its scratch here, so that row() allocates nothing.
  avx2_filter(const pixel_source& source, const filter_taps& taps, const padded_taps& across)
      : source_(source),
        taps_(taps),
        across_(across),
        planes_(taps.most_rows),
        ring_((taps.most_rows + 1) * 3 * across.padded),
        ring_index_(taps.most_rows + 1, -1) {}

  // Destination row y into to as opaque 0xAARRGGBB values.
  [[gnu::target("avx2")]] void row(std::int32_t y, std::uint32_t* to) {
    const axis_taps& down = taps_.down;
    const std::size_t first = down.start[y], count = down.start[y + 1] - first;
    // The ring holds all the rows of one destination row at once: none evicts another here.
    for (std::size_t k = 0; k < count; ++k) planes_[k] = filtered_across(down.index[first + k]);
    const float* weights = down.weight.data() + first;
    const std::size_t padded = across_.padded;
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256i most = _mm256_set1_epi32(255);
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    for (std::size_t x = 0; x < padded; x += 8) {
      __m256 sum[3] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
      for (std::size_t k = 0; k < count; ++k) {
        const __m256 w = _mm256_set1_ps(weights[k]);
        for (int c = 0; c < 3; ++c)
          sum[c] = _mm256_add_ps(sum[c],
                                 _mm256_mul_ps(w, _mm256_loadu_ps(planes_[k] + c * padded + x)));
      }
      // The nearest whole number, halves up, as in the fast filter.
      __m256i channel[3];
      for (int c = 0; c < 3; ++c) {
        const __m256i whole = _mm256_cvttps_epi32(sum[c]);
        const __m256 fraction = _mm256_sub_ps(sum[c], _mm256_cvtepi32_ps(whole));
        const __m256i up = _mm256_castps_si256(_mm256_cmp_ps(fraction, half, _CMP_GE_OQ));
        channel[c] = _mm256_min_epi32(_mm256_sub_epi32(whole, up), most);
      }
      const __m256i pixels = _mm256_or_si256(
          _mm256_or_si256(opaque, _mm256_slli_epi32(channel[0], 16)),
          _mm256_or_si256(_mm256_slli_epi32(channel[1], 8), channel[2]));
      if (x + 8 <= across_.columns) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + x), pixels);
      } else {
        std::uint32_t tail[8];
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(tail), pixels);
        std::memcpy(to + x, tail, (across_.columns - x) * sizeof(std::uint32_t));
      }
    }
  }

 private:
  // Source row index filtered across: the red, green and blue planes of the ring entry.
  [[gnu::target("avx2")]] const float* filtered_across(std::int32_t index) {
    const std::size_t slot = static_cast<std::size_t>(index) % ring_index_.size();
    float* out = ring_.data() + slot * 3 * across_.padded;
    if (ring_index_[slot] == index) return out;
    ring_index_[slot] = index;
    const auto* source_row =
        reinterpret_cast<const int*>(source_.bytes + index * source_.modulo);
    const std::size_t padded = across_.padded, taps = across_.taps;
    const __m256i byte = _mm256_set1_epi32(0xFF);
    for (std::size_t x = 0; x < padded; x += 8) {
      __m256 red = _mm256_setzero_ps(), green = _mm256_setzero_ps(), blue = _mm256_setzero_ps();
      for (std::size_t t = 0; t < taps; ++t) {
        const __m256i at = _mm256_loadu_si256(
            reinterpret_cast<const __m256i*>(across_.index.data() + t * padded + x));
        const __m256 w = _mm256_loadu_ps(across_.weight.data() + t * padded + x);
        const __m256i pixel = _mm256_i32gather_epi32(source_row, at, 4);
        red = _mm256_add_ps(red, _mm256_mul_ps(w, _mm256_cvtepi32_ps(_mm256_and_si256(pixel, byte))));
        green = _mm256_add_ps(
            green, _mm256_mul_ps(w, _mm256_cvtepi32_ps(
                                        _mm256_and_si256(_mm256_srli_epi32(pixel, 8), byte))));
        blue = _mm256_add_ps(
            blue, _mm256_mul_ps(w, _mm256_cvtepi32_ps(
                                       _mm256_and_si256(_mm256_srli_epi32(pixel, 16), byte))));
      }
      _mm256_storeu_ps(out + x, red);
      _mm256_storeu_ps(out + padded + x, green);
      _mm256_storeu_ps(out + 2 * padded + x, blue);
    }
    return out;
  }

  pixel_source source_;
  const filter_taps& taps_;
  const padded_taps& across_;
  std::vector<const float*> planes_;  // the planes of the rows that the current row takes
  std::vector<float> ring_;           // entry e's three planes from e * 3 * padded on
  std::vector<std::int32_t> ring_index_;  // the source row each ring entry holds, or -1
};
#endif

// Rows [top, top + count) of a same-sized rectangle: the pixels themselves, opaque.
void copy_rows(const pixel_source& source, std::int32_t width, const pixel_target& target,
               std::int32_t top, std::int32_t count) {
  const source_layout layout = source.layout;
  for (std::int32_t y = 0; y < count; ++y) {
    const unsigned char* from = source.bytes + (top + y) * source.modulo + layout.red;
    std::uint32_t* to = target.row(y);
    for (std::int32_t x = 0; x < width; ++x, from += layout.pixel_size)
      to[x] = 0xFF000000u | std::uint32_t{from[0]} << 16 | std::uint32_t{from[1]} << 8 | from[2];
  }
}

#if defined(__x86_64__)
// The same copy of four-byte RGBA rows with AVX2: eight pixels at a time have red and blue
// swapped and the alpha set, the last few of a row one at a time.
[[gnu::target("avx2")]] void copy_rgba_rows_avx2(const pixel_source& source, std::int32_t width,
                                                 const pixel_target& target, std::int32_t top,
                                                 std::int32_t count) {
  const __m256i order = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15,
                                         2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
  const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  for (std::int32_t y = 0; y < count; ++y) {
    const unsigned char* from = source.bytes + (top + y) * source.modulo;
    std::uint32_t* to = target.row(y);
    std::int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
      const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + x * 4));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + x),
                          _mm256_or_si256(_mm256_shuffle_epi8(pixels, order), opaque));
    }
    for (; x < width; ++x) {
      const unsigned char* p = from + x * 4;
      to[x] = 0xFF000000u | std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
    }
  }
}
#endif

// The copy on the path that the processor and the format allow.
void copy_rows_fast(const pixel_source& source, std::int32_t width, const pixel_target& target,
                    std::int32_t top, std::int32_t count) {
#if defined(__x86_64__)
  if (source.layout.pixel_size == 4 && source.layout.red == 0 && avx2_enabled()) {
    copy_rgba_rows_avx2(source, width, target, top, count);
    return;
  }
#endif
  copy_rows(source, width, target, top, count);
}

// The filter of type band_filter in bands of rows on the worker pool, each band with a filter of
// its own, all made here before any worker starts.
template <class band_filter>
void in_bands(std::vector<band_filter>& filters, std::int32_t dest_height,
              const pixel_target& target) {
  const std::size_t bands = filters.size();
  // The first dest_height % bands bands are one row longer.
  const std::size_t base = static_cast<std::size_t>(dest_height) / bands;
  const std::size_t extra = static_cast<std::size_t>(dest_height) % bands;
  run_in_parallel(bands, 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t b = begin; b < end; ++b) {
      const std::size_t top = b * base + std::min(b, extra);
      const std::size_t bottom = top + base + (b < extra ? 1 : 0);
      for (std::size_t y = top; y < bottom; ++y)
        filters[b].row(static_cast<std::int32_t>(y), target.row(static_cast<std::int32_t>(y)));
    }
  });
}

template <class band_filter>
void filter_in_bands(const pixel_source& source, const filter_taps& taps, std::size_t bands,
                     std::int32_t dest_height, const pixel_target& target) {
  std::vector<band_filter> filters;
  filters.reserve(bands);
  for (std::size_t b = 0; b < bands; ++b) filters.emplace_back(source, taps);
  in_bands(filters, dest_height, target);
}

// The whole rectangle into target, on the worker pool: at the source's own size a copy of ranges
// of rows; otherwise the filter in bands of rows. The reference is the straight filter in one
// band on the calling thread.
void fill_all(const pixel_source& source, std::int32_t dest_width, std::int32_t dest_height,
              const pixel_target& target, bool reference) {
  if (dest_width == source.width && dest_height == source.height) {
    if (reference) {
      copy_rows(source, dest_width, target, 0, dest_height);
      return;
    }
    run_in_parallel(static_cast<std::size_t>(dest_height), rows_per_copy_range,
                    [&](std::size_t begin, std::size_t end) {
                      const auto top = static_cast<std::int32_t>(begin);
                      copy_rows_fast(source, dest_width,
                                     {target.first + top * target.stride, target.stride}, top,
                                     static_cast<std::int32_t>(end - begin));
                    });
    return;
  }
  const filter_taps taps(source, dest_width, dest_height);
  if (reference) {
    filter rows(source, taps);
    for (std::int32_t y = 0; y < dest_height; ++y) rows.row(y, target.row(y));
    return;
  }
  const auto fit = static_cast<std::size_t>(std::max(1, dest_height / rows_per_filter_band));
  const std::size_t bands = std::min(fit, worker_count());
  const bool rgba = source.layout.pixel_size == 4 && source.layout.red == 0;
#if defined(__x86_64__)
  if (rgba && avx2_enabled()) {
    const padded_taps across(taps.across);
    std::vector<avx2_filter> filters;
    filters.reserve(bands);
    for (std::size_t b = 0; b < bands; ++b) filters.emplace_back(source, taps, across);
    in_bands(filters, dest_height, target);
    return;
  }
#endif
  if (rgba)
    filter_in_bands<fast_filter<true>>(source, taps, bands, dest_height, target);
  else
    filter_in_bands<fast_filter<false>>(source, taps, bands, dest_height, target);
}

// The rectangle's place in the painter's own image, where the pixels can go straight there: the
// raster engine drawing on an image of 0xAARRGGBB pixels with no alpha to blend (opaque pixels
// over anything, at full opacity), 1:1 at a whole-pixel offset, the rectangle inside the image
// and not clipped. Else null.
unsigned char* direct_place(QPainter& painter, const QRect& rect, std::int64_t* stride) {
  QPaintEngine* engine = painter.paintEngine();
  if (engine == nullptr || engine->type() != QPaintEngine::Raster) return nullptr;
  QPaintDevice* device = engine->paintDevice();
  if (device == nullptr || device->devType() != QInternal::Image) return nullptr;
  auto* image = static_cast<QImage*>(device);
  const QImage::Format format = image->format();
  if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
      format != QImage::Format_ARGB32_Premultiplied)
    return nullptr;
  if (painter.opacity() != 1.0) return nullptr;
  const QPainter::CompositionMode mode = painter.compositionMode();
  if (mode != QPainter::CompositionMode_SourceOver && mode != QPainter::CompositionMode_Source)
    return nullptr;
  const QTransform transform = painter.deviceTransform();
  if (transform.type() > QTransform::TxTranslate || transform.dx() != std::floor(transform.dx()) ||
      transform.dy() != std::floor(transform.dy()))
    return nullptr;
  const QRect placed = rect.translated(static_cast<int>(transform.dx()),
                                       static_cast<int>(transform.dy()));
  if (!image->rect().contains(placed) || painter.hasClipping()) return nullptr;
  // An empty system clip clips nothing (a painter on a plain image); a paint of a window's part
  // clips to that part.
  const QRegion system_clip = engine->systemClip();
  if (!system_clip.isEmpty() && !QRegion(placed).subtracted(system_clip).isEmpty()) return nullptr;
  *stride = image->bytesPerLine();
  // The engine writes into this very memory; a non-const scanLine could detach the image from it.
  return const_cast<unsigned char*>(image->constScanLine(placed.y())) +
         std::int64_t{placed.x()} * 4;
}

// The pixel count as the result, which a huge rectangle would overflow.
std::int32_t pixels_written(std::int32_t width, std::int32_t height) {
  const std::int64_t count = std::int64_t{width} * height;
  return count > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(count);
}

// ScalePixelArray, or with reference its straight form.
std::int32_t scale(const void* source, std::int32_t source_width, std::int32_t source_height,
                   std::int64_t source_modulo, RastPort* port, std::int32_t dest_x,
                   std::int32_t dest_y, std::int32_t dest_width, std::int32_t dest_height,
                   std::uint32_t source_format, bool reference) {
  if (source == nullptr || port == nullptr || port->painter == nullptr) return 0;
  if (source_width < 1 || source_height < 1 || dest_width < 1 || dest_height < 1) return 0;
  if (source_format != RECTFMT_RGB && source_format != RECTFMT_RGBA &&
      source_format != RECTFMT_ARGB)
    return 0;
  const pixel_source pixels{static_cast<const unsigned char*>(source), source_modulo,
                            layout_of(source_format), source_width, source_height};
  QPainter& painter = *port->painter;
  const QRect rect(dest_x, dest_y, dest_width, dest_height);
  std::int64_t stride = 0;
  if (unsigned char* place = direct_place(painter, rect, &stride)) {
    fill_all(pixels, dest_width, dest_height, {place, stride}, reference);
    return pixels_written(dest_width, dest_height);
  }
  if (kept_image.width() != dest_width || kept_image.height() != dest_height) {
    // The old image goes first, so that its memory can make the new one.
    kept_image = QImage();
    kept_image = QImage(dest_width, dest_height, QImage::Format_RGB32);
  }
  if (!kept_image.isNull()) {
    fill_all(pixels, dest_width, dest_height, {kept_image.bits(), kept_image.bytesPerLine()},
             reference);
    painter.drawImage(QPoint(dest_x, dest_y), kept_image);
    return pixels_written(dest_width, dest_height);
  }
  const auto band_height = static_cast<std::int32_t>(
      std::clamp<std::int64_t>(band_bytes / (std::int64_t{dest_width} * 4), 1, dest_height));
  QImage band(dest_width, band_height, QImage::Format_RGB32);
  if (band.isNull()) {
    if (!not_drawn_told)
      std::fprintf(stderr, "%s: cannot get memory to show the view; it is not drawn\n",
                   program_invocation_short_name);
    not_drawn_told = true;
    return 0;
  }
  if (!slow_way_told) {
    std::fprintf(stderr, "%s: cannot get memory to show the view; drawing it the slow way\n",
                 program_invocation_short_name);
    slow_way_told = true;
  }
  // One filter on the calling thread, its ring carried from band to band.
  const bool same_size = dest_width == source_width && dest_height == source_height;
  std::optional<filter_taps> taps;
  std::optional<filter> rows;
  if (!same_size) {
    taps.emplace(pixels, dest_width, dest_height);
    rows.emplace(pixels, *taps);
  }
  const pixel_target target{band.bits(), band.bytesPerLine()};
  for (std::int32_t top = 0; top < dest_height; top += band_height) {
    // The last band may be shorter.
    const std::int32_t count = std::min(band_height, dest_height - top);
    if (same_size) {
      copy_rows(pixels, dest_width, target, top, count);
    } else {
      for (std::int32_t y = 0; y < count; ++y) rows->row(top + y, target.row(y));
    }
    painter.drawImage(QPoint(dest_x, dest_y + top), band, QRect(0, 0, dest_width, count));
  }
  return pixels_written(dest_width, dest_height);
}

}  // namespace

std::int32_t ScalePixelArray(const void* source, std::int32_t source_width,
                             std::int32_t source_height, std::int64_t source_modulo, RastPort* port,
                             std::int32_t dest_x, std::int32_t dest_y, std::int32_t dest_width,
                             std::int32_t dest_height, std::uint32_t source_format) {
  return scale(source, source_width, source_height, source_modulo, port, dest_x, dest_y,
               dest_width, dest_height, source_format, false);
}

std::int32_t scale_pixel_array_reference(const void* source, std::int32_t source_width,
                                         std::int32_t source_height, std::int64_t source_modulo,
                                         RastPort* port, std::int32_t dest_x, std::int32_t dest_y,
                                         std::int32_t dest_width, std::int32_t dest_height,
                                         std::uint32_t source_format) {
  return scale(source, source_width, source_height, source_modulo, port, dest_x, dest_y,
               dest_width, dest_height, source_format, true);
}

void release_scaled_image() {
  kept_image = QImage();
}
