#include "view/tone_request.h"

#include "view/view_state.h"
#include "view/viewed_picture.h"

void apply_tone_request() {
  // The change stays in the picture: it compounds with earlier ones and reaches a later export.
  if (tone_request == 1) {
    picture.set_tone(1.0f, 2.0f);
  } else if (tone_request == 2) {
    picture.set_tone(1.0f, 0.5f);
  }
  tone_request = 0;
}
