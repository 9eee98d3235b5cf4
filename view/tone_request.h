// The brightness keys' pending request, applied to the picture by the render step.
#pragma once

#include <cstdint>

// The brighter steps minus the darker ones that the picture's store has been through since it got
// its display tone; whoever gives a picture its display tone sets it to 0.
extern std::int32_t brightness_steps;

// Applies tone_request to the picture's stored colours (1: every channel doubles, 2: every
// channel halves) and clears it. Only the last request before a render step counts.
void apply_tone_request();
