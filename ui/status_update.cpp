/*
 * Keeps the status line in step with the view without setting its text on every pass.
 * show_status_of_picture and note_pointer record what has happened; update_status_line later takes
 * a snapshot of the inputs, compares it with the previous one and, if it differs or an update is
 * forced, reads the pixel under the pointer and builds the text. The state lives in globals
 * without a lock, so these calls belong on one thread.
 */
#include "ui/status_update.h"

#include <cstdint>
#include <string>
#include <utility>

#include "view/display_buffer.h"
#include "view/display_tone.h"
#include "view/tone_request.h"
#include "view/view_state.h"
#include "view/viewed_picture.h"
#include "platform/muimaster.h"
#include "ui/status_line.h"

Object* status_line_object = nullptr;

namespace {

struct shown_picture {
  std::string file_name;
  std::string format;
  float display_exposure = initial_exposure;
  // Forces the next update, which clears it again.
  bool changed = true;
};

shown_picture shown;

// The view pixel under the pointer, as the display area last heard of it.
struct pointer_place {
  bool on_view = false;
  std::int32_t x = 0;
  std::int32_t y = 0;
};

pointer_place pointer;

// Everything the line shows depends on these alone.
struct status_inputs {
  // Compared by address only: new values written into the same store do not count as a change.
  const color* pixels = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t mode = 0;
  std::int32_t view_width = 0;
  std::int32_t view_height = 0;
  float focal_length = 0.0f;
  float yaw = 0.0f;
  float pitch = 0.0f;
  std::int32_t steps = 0;
  pointer_place pointer;

  // A field added to the struct must be added here too, or a change in it alone leaves the old
  // text standing.
  bool operator==(const status_inputs& other) const {
    return pixels == other.pixels && width == other.width && height == other.height &&
           mode == other.mode && view_width == other.view_width &&
           view_height == other.view_height && focal_length == other.focal_length &&
           yaw == other.yaw && pitch == other.pitch && steps == other.steps &&
           pointer.on_view == other.pointer.on_view && pointer.x == other.pointer.x &&
           pointer.y == other.pointer.y;
  }
};

status_inputs last_inputs;
std::string last_text;
// The object that last_text went to: a new one starts empty.
Object* last_object = nullptr;

// The values are matched to the fields by position, so their order must be that of status_inputs.
status_inputs current_inputs() {
  return {picture.pixels, picture.width,    picture.height, render_mode,
          display_width,  display_height,   focal_length,   yaw,
          pitch,          brightness_steps, pointer};
}

// The view pixel under the pointer's place in the area's raster port: the inner rectangle is the
// view, scaled to the rectangle's size as the blit scales it.
pointer_place view_pixel_at(Object* area, std::int32_t mouse_x, std::int32_t mouse_y) {
  const MUI_AreaData* data = muiAreaData(area);
  if (data == nullptr || data->mad_RenderInfo == nullptr) return {};
  const std::int64_t width = data->mad_Box.Width - data->mad_subwidth;
  const std::int64_t height = data->mad_Box.Height - data->mad_subheight;
  const std::int64_t x = mouse_x - (data->mad_Box.Left + data->mad_addleft);
  const std::int64_t y = mouse_y - (data->mad_Box.Top + data->mad_addtop);
  if (width < 1 || height < 1 || x < 0 || x >= width || y < 0 || y >= height) return {};
  if (display_width < 1 || display_height < 1) return {};
  // A rectangle 1000 wide over a view of 500 maps x = 999 to 999 * 500 / 1000 = 499, the last
  // column. Since x is below width, the result stays inside the view, and the product is formed in
  // 64 bits before the division.
  return {true, static_cast<std::int32_t>(x * display_width / width),
          static_cast<std::int32_t>(y * display_height / height)};
}

}  // namespace

void show_status_of_picture(const char* file_name, const char* format, float display_exposure) {
  // The flag covers a new picture whose size and pixel address happen to equal the old one's,
  // where the snapshots alone would show no difference.
  shown = {file_name, format, display_exposure, true};
  brightness_steps = 0;
}

void note_pointer(Object* area, const IntuiMessage& input) {
  if (input.Class == IDCMP_MOUSEMOVE || input.Class == pointer_hover ||
      input.Class == IDCMP_MOUSEBUTTONS) {
    pointer = view_pixel_at(area, input.MouseX, input.MouseY);
  } else if (input.Class == pointer_leave) {
    pointer = {};
  }
}

void update_status_line() {
  if (status_line_object == nullptr) return;
  const status_inputs inputs = current_inputs();
  // A new text object needs the text even when no input has changed.
  const bool forced = shown.changed || status_line_object != last_object;
  last_object = status_line_object;
  if (!forced && inputs == last_inputs) return;
  shown.changed = false;
  last_inputs = inputs;

  status_line_state state;
  state.file_name = shown.file_name;
  state.width = picture.width;
  state.height = picture.height;
  state.format = shown.format;
  state.mode = render_mode;
  state.view_width = display_width;
  state.focal_length = focal_length;
  state.yaw = yaw;
  state.pitch = pitch;
  state.brightness_steps = brightness_steps;
  if (pointer.on_view) {
    // The orientation that the last render step gave the environments: the view on the screen.
    const readout_view view{render_mode, display_width, display_height, focal_length,
                            lightmap.orientation};
    const stored_tone tone{initial_gamma, shown.display_exposure, brightness_steps};
    // A false result leaves the pointer's part out of the line, though the pointer is over the
    // view.
    state.pointer_on_view = read_pixel(picture.pixels, picture.width, picture.height, view, tone,
                                       pointer.x, pointer.y, &state.pointer);
  }
  std::string text = status_line_text(state);
  // Inputs can differ while the rounded text does not: yaw going from 12.01 to 12.02 still reads
  // 12.0, and the object is left alone.
  if (!forced && text == last_text) return;
  last_text = std::move(text);
  SetAttrs(status_line_object, {{MUIA_Text_Contents, last_text.c_str()}});
}
