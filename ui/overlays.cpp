// The overlays' state and drawing. The clipping markers are worked out once per render step
// into an image of the view's size, which each paint lays over the blit scaled the same way; the
// panels are text made when they are drawn.
#include "ui/overlays.h"

#include <cstddef>
#include <vector>

#include "platform/overlay_drawing.h"
#include "ui/help_text.h"
#include "ui/overlay_colours.h"
#include "ui/statistics_panel.h"
#include "view/camera.h"
#include "view/clipping_marks.h"
#include "view/display_buffer.h"
#include "view/loaded_statistics.h"
#include "view/sun_turn.h"
#include "view/view_state.h"
#include "view/viewed_picture.h"

namespace {

// The key actions change the flags, refresh_overlays brings the marks up to date after a render
// step, and draw_overlays only reads.
struct overlay_state {
  bool statistics = false;
  bool help = false;
  bool clipping = false;
  bool brightest = false;
  // The clipping markers as 0xAARRGGBB pixels of the view they were found in.
  std::vector<std::uint32_t> marks;
  // Both are 0 while there are no marks; draw_overlays compares them with the display size before
  // it trusts the marks.
  std::int32_t marks_width = 0, marks_height = 0;
};

overlay_state state;

// Runs the area's whole draw, so the blit covers an overlay just switched off; the view itself is
// not rendered again.
void repaint(Object* area) {
  MUI_Redraw(area, MADF_DRAWOBJECT);
}

bool any_shown() {
  return state.statistics || state.help || state.clipping || state.brightest;
}

// Empties the old marks first, so that a display without pixels leaves nothing stale to draw.
void find_marks() {
  state.marks.clear();
  state.marks_width = state.marks_height = 0;
  if (!display_has_pixels()) return;
  const picture_statistics& s = loaded_statistics;
  bool not_light = false;
  for (const channel_statistics& c : s.channels)
    not_light = not_light || c.nan_count > 0 || c.negative_count > 0;
  // The job's last flag is set only if the statistics counted a NaN or negative value in some
  // channel and there is a picture to look at.
  const bool has_picture = picture.pixels != nullptr && picture.width >= 1 && picture.height >= 1;
  const clipping_job job{display_buffer, display_width,           display_height, render_mode,
                         picture.pixels, picture.width,           picture.height, camera_matrix,
                         focal_length,   not_light && has_picture};
  const std::vector<clip_mark> found = find_clipping_marks(job);
  state.marks.resize(found.size());
  // Unmarked pixels become 0, which has zero alpha, unlike the two opaque mark colours.
  for (std::size_t i = 0; i < found.size(); ++i)
    state.marks[i] = found[i] == clip_mark::broken    ? broken_mark_colour
                     : found[i] == clip_mark::clipped ? clipped_mark_colour
                                                      : 0u;
  state.marks_width = display_width;
  state.marks_height = display_height;
}

// The inner rectangle of the display area, and its raster port; false outside of a paint.
bool inner_of(Object* area, overlay_box* box, RastPort** port) {
  const MUI_AreaData* data = muiAreaData(area);
  if (data == nullptr || data->mad_RenderInfo == nullptr) return false;
  *port = data->mad_RenderInfo->mri_RastPort;
  *box = {data->mad_Box.Left + data->mad_addleft, data->mad_Box.Top + data->mad_addtop,
          data->mad_Box.Width - data->mad_subwidth, data->mad_Box.Height - data->mad_subheight};
  // Port and box are already written when this check fails, so a caller must not use them after
  // false.
  return *port != nullptr && box->width >= 1 && box->height >= 1;
}

// The brightest pixel's view pixels in the inner rectangle, as the blit scales the view.
bool brightest_box(const overlay_box& inner, overlay_box* mark) {
  const picture_statistics& s = loaded_statistics;
  // A negative luminance_max_x means that the statistics found no brightest pixel.
  if (s.luminance_max_x < 0 || !display_has_pixels() || picture.width < 1 || picture.height < 1)
    return false;
  const view_span across = stretched_span(s.luminance_max_x, picture.width, display_width);
  const view_span down = stretched_span(s.luminance_max_y, picture.height, display_height);
  // Scales the two edges rather than a width, so the mark ends where the next pixel begins: from a
  // view 640 wide to an inner width of 960, the span 100 to 102 becomes 150 to 153. The product is
  // taken in 64 bits so that it cannot overflow.
  auto scaled = [](std::int32_t at, std::int32_t from, std::int32_t to) {
    return static_cast<std::int32_t>(static_cast<std::int64_t>(at) * to / from);
  };
  const std::int32_t left = scaled(across.first, display_width, inner.width);
  const std::int32_t right = scaled(across.end, display_width, inner.width);
  const std::int32_t top = scaled(down.first, display_height, inner.height);
  const std::int32_t bottom = scaled(down.end, display_height, inner.height);
  *mark = {inner.left + left, inner.top + top, right - left, bottom - top};
  return true;
}

}  // namespace

void toggle_statistics_panel(Object* area) {
  state.statistics = !state.statistics;
  repaint(area);
}

// In mode 0 this sets the mark, and a second press leaves it on. In the other modes the camera
// turns instead, working on copies so that yaw and pitch stay untouched when the turn fails.
void look_at_brightest_pixel(Object* area) {
  const picture_statistics& s = loaded_statistics;
  if (s.luminance_max_x < 0) return;
  if (render_mode == 0) {
    state.brightest = true;
    repaint(area);
    return;
  }
  const view_frame view{display_width, display_height, focal_length};
  float new_yaw = yaw, new_pitch = pitch;
  if (!turn_to_picture_pixel(render_mode, s.luminance_max_x, s.luminance_max_y, picture.width,
                             picture.height, view, &new_yaw, &new_pitch))
    return;
  yaw = new_yaw;
  pitch = new_pitch;
  redraw_needed = 1;
}

void toggle_clipping_marks(Object* area) {
  state.clipping = !state.clipping;
  // No render step follows this key, so the marks for the view already shown are found here.
  if (state.clipping) {
    find_marks();
  } else {
    state.marks.clear();
    state.marks_width = state.marks_height = 0;
  }
  repaint(area);
}

void show_help(Object* area) {
  state.help = true;
  repaint(area);
}

bool help_closed_by_key(Object* area, std::uint16_t code) {
  // A release carries the up prefix: H opens the help with 0x25, and its release, 0xA5, must not
  // close it again.
  if (!state.help || (code & IECODE_UP_PREFIX) != 0) return false;
  if (code == NM_WHEEL_UP || code == NM_WHEEL_DOWN) return false;
  state.help = false;
  repaint(area);
  return true;
}

void refresh_overlays() {
  if (render_mode != 0) state.brightest = false;
  if (state.clipping) find_marks();
}

void draw_overlays(Object* area) {
  if (!any_shown()) return;
  overlay_box inner;
  RastPort* port = nullptr;
  if (!inner_of(area, &inner, &port)) return;
  // Marks found at another display size are left out until refresh_overlays has found new ones.
  if (state.clipping && state.marks_width == display_width &&
      state.marks_height == display_height && !state.marks.empty())
    draw_mark_image(port, state.marks.data(), state.marks_width, state.marks_height, inner);
  overlay_box mark;
  if (state.brightest && render_mode == 0 && brightest_box(inner, &mark))
    draw_marker_ring(port, mark, inner);
  if (state.statistics)
    draw_text_panel(port, inner, panel_place::top_left, statistics_lines(loaded_statistics));
  // Drawn last, so the help lies over the other overlays.
  if (state.help) draw_text_panel(port, inner, panel_place::centre, help_lines());
}

void drop_overlays() {
  // A fresh state also discards the marks and their size, not just the flags.
  state = {};
}

overlay_flags overlays_shown() {
  return {state.statistics, state.help, state.clipping, state.brightest};
}
