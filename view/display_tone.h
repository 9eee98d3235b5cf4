// The tone the picture gets once, right after the window opens, so that linear values look right
// on a display.
#pragma once

#include <bit>
#include <cstdint>

// 1/2.2 computed in double precision and rounded; 1.0f / 2.2f is the next float down and
// visibly changes pictures.
inline constexpr float initial_gamma = static_cast<float>(1.0 / 2.2);
static_assert(std::bit_cast<std::uint32_t>(initial_gamma) == 0x3EE8BA2Fu);
inline constexpr float initial_exposure = 0.5f;
// The start exposure of a display-encoded picture (PNG, JPEG): its linear values under the
// display gamma come back close to the file's own bytes (sRGB's curve against a pure 2.2).
inline constexpr float display_encoded_exposure = 1.0f;
