// The three ways the row fills can run on one machine: AVX2 with the AVX-512 arc functions where
// the processor has them, AVX2 alone, and the portable path; set for a test and restored after.
#pragma once

#include <string>

#include "math/avx2_switch.h"

enum class fill_path { widest, avx2, portable };

// Switches the paths; false when the processor lacks AVX2 for a path that needs it.
inline bool use_fill_path(fill_path path) {
  allow_avx2(path != fill_path::portable);
  allow_avx512(path == fill_path::widest);
  return path == fill_path::portable || avx2_enabled();
}

inline void restore_fill_paths() {
  allow_avx2(true);
  allow_avx512(true);
}

inline std::string fill_path_name(fill_path path) {
  switch (path) {
    case fill_path::widest:
      return "widest";
    case fill_path::avx2:
      return "avx2";
    case fill_path::portable:
      break;
  }
  return "scalar";
}

inline constexpr fill_path every_fill_path[] = {fill_path::widest, fill_path::avx2,
                                                fill_path::portable};
