// The colours of the clipping markers, with the names the help gives them.
#pragma once

#include <cstdint>

// 0xAARRGGBB, opaque.
inline constexpr std::uint32_t clipped_mark_colour = 0xFFFF00FFu;
inline constexpr char clipped_mark_name[] = "magenta";
inline constexpr std::uint32_t broken_mark_colour = 0xFF00FFFFu;
inline constexpr char broken_mark_name[] = "cyan";
