// The decoding tables, each built once on first use.
#include "picture/display_decoding.h"

#include <array>
#include <cmath>
#include <cstddef>

namespace {

template <std::size_t entries>
std::array<float, entries> srgb_table() {
  std::array<float, entries> table{};
  // The divisor is entries - 1, so the largest sample maps to c = 1: 255 / 255 for 8 bits, 65535 /
  // 65535 for 16.
  const double top = static_cast<double>(entries - 1);
  for (std::size_t v = 0; v < entries; ++v) table[v] = srgb_to_linear(static_cast<double>(v) / top);
  return table;
}

template <std::size_t entries>
std::array<float, entries> linear_table() {
  std::array<float, entries> table{};
  const double top = static_cast<double>(entries - 1);
  for (std::size_t v = 0; v < entries; ++v) {
    table[v] = static_cast<float>(static_cast<double>(v) / top);
  }
  return table;
}

}  // namespace

float srgb_to_linear(double c) {
  // Of the 8-bit samples, 10 (10 / 255 = 0.0392) is the last on this straight piece; 11 (0.0431)
  // takes the power below.
  if (c < 0.04045) return static_cast<float>(c / 12.92);
  return static_cast<float>(std::pow((c + 0.055) / 1.055, 2.4));
}

const float* srgb_table_8() {
  // Threads that make the first call together wait for one of them to build the table; the array
  // keeps ownership, so callers must not free the pointer.
  static const std::array<float, 256> table = srgb_table<256>();
  return table.data();
}

const float* srgb_table_16() {
  static const std::array<float, 65536> table = srgb_table<65536>();
  return table.data();
}

const float* linear_table_8() {
  static const std::array<float, 256> table = linear_table<256>();
  return table.data();
}

const float* linear_table_16() {
  // 65536 floats occupy 256 KiB, filled by the first call alone.
  static const std::array<float, 65536> table = linear_table<65536>();
  return table.data();
}
