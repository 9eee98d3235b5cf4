#include "view/tone_request.h"

#include "view/view_state.h"
#include "view/viewed_picture.h"

std::int32_t brightness_steps = 0;

void apply_tone_request() {
  // The change stays in the picture: it compounds with earlier ones and reaches a later export.
  if (tone_request == 1) {
    picture.set_tone(1.0f, 2.0f);
    ++brightness_steps;
  } else if (tone_request == 2) {
    picture.set_tone(1.0f, 0.5f);
    --brightness_steps;
  }
  tone_request = 0;
}
