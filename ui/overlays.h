// What the window shows over the view: the statistics panel (I), the help (H, F1), the clipping
// markers (F) and the mark on the brightest pixel in the whole-picture mode (B, which turns the
// camera onto it in the other modes). Drawn after the blit in the display area's paint, on the
// screen only: the display buffer, the render step and the saves never see them.
#pragma once

#include <cstdint>

#include "platform/muimaster.h"

// The key actions; area is the display area, repainted when only an overlay changed.
void toggle_statistics_panel(Object* area);
void look_at_brightest_pixel(Object* area);
void toggle_clipping_marks(Object* area);
void show_help(Object* area);

// Whether a raw key closed the help that was open: a press (not a release, not the wheel)
// closes it and does nothing else.
bool help_closed_by_key(Object* area, std::uint16_t code);

// After each render step: the clipping markers of the new view, while they are on; the mark of
// the brightest pixel goes once the view has left the whole-picture mode.
void refresh_overlays();

// In the display area's draw, after the blit: every overlay that is on, over the inner rectangle.
// Nothing at all when none is.
void draw_overlays(Object* area);

// Every overlay off, as at the start; the display area's cleanup runs it.
void drop_overlays();

// For the tests: what is on.
struct overlay_flags {
  bool statistics = false;
  bool help = false;
  bool clipping = false;
  bool brightest = false;  // the mark of the whole-picture mode
};
overlay_flags overlays_shown();
