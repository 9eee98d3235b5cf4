// The brightness keys' pending request, applied to the picture by the render step.
#pragma once

// Applies tone_request to the picture's stored colours (1: every channel doubles, 2: every
// channel halves) and clears it. Only the last request before a render step counts.
void apply_tone_request();
