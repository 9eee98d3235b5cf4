// The input handling: raw key codes of the display area's window looked up in a table of
// actions on the view state, and the mouse in a second table beside it whose actions are the
// keys' own. A changed view only sets redraw_needed; the event loop renders and redraws.
//
// The mouse goes beyond a keyboard-only viewer: a drag with the left button grabs the view and
// turns it in the cursor keys' steps, and the wheel zooms as X and Z do. The grab is the one
// state kept between calls.
#include "ui/handle_input.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "view/display_buffer.h"
#include "view/view_state.h"
#include "platform/muimaster.h"
#include "ui/save_view.h"

namespace {

// Degrees per turn: an integer, converted to float where it meets an angle.
constexpr int angle_step = 5;
// Applied in double precision and rounded back to float, so that a wider and a narrower step
// in either order give the starting focal length back exactly.
constexpr double zoom_factor = 1.2;

void turn_left() {
  yaw = yaw + static_cast<float>(angle_step);
  redraw_needed = 1;
}

void turn_right() {
  yaw = yaw - static_cast<float>(angle_step);
  redraw_needed = 1;
}

void turn_up() {
  pitch = pitch - static_cast<float>(angle_step);
  redraw_needed = 1;
}

void turn_down() {
  pitch = pitch + static_cast<float>(angle_step);
  redraw_needed = 1;
}

void widen() {
  focal_length = static_cast<float>(static_cast<double>(focal_length) / zoom_factor);
  redraw_needed = 1;
}

void narrow() {
  focal_length = static_cast<float>(static_cast<double>(focal_length) * zoom_factor);
  redraw_needed = 1;
}

// A later request replaces one that no render step has consumed yet.
void brighten() {
  tone_request = 1;
  redraw_needed = 1;
}

void darken() {
  tone_request = 2;
  redraw_needed = 1;
}

// Mode 0 may not cover every pixel of the buffer with the picture, so it starts from black.
void next_mode() {
  redraw_needed = 1;
  render_mode = (render_mode + 1) % 3;
  if (render_mode == 0 && display_buffer != nullptr && display_width > 0 && display_height > 0) {
    std::memset(display_buffer, 0,
                static_cast<std::size_t>(display_width) * static_cast<std::size_t>(display_height) *
                    sizeof(std::uint32_t));
  }
}

// The save leaves the view as it is: nothing to render again.
void save() {
  save_view();
}

struct key_action {
  std::uint16_t code;  // raw key code of the key's position on a US keyboard
  void (*action)();
};

// A release (code | IECODE_UP_PREFIX) matches no row; a held key's repeats come as presses.
constexpr key_action key_table[] = {
    {0x21, save},        // S
    {0x4F, turn_left},   // cursor left
    {0x4E, turn_right},  // cursor right
    {0x4C, turn_up},     // cursor up
    {0x4D, turn_down},   // cursor down
    {0x31, widen},       // Z
    {0x32, narrow},      // X
    {0x33, brighten},    // C
    {0x34, darken},      // V
    {0x40, next_mode},   // Space
};

// Pixels of drag that make one step of a cursor key.
constexpr std::int32_t drag_step = 8;

// The view held by the left button: where the pointer was last, and how far it has moved since
// the last step, so that a slow drag of a pixel at a time still steps.
struct view_grab {
  bool held = false;
  std::int32_t x = 0, y = 0;
  std::int32_t rest_x = 0, rest_y = 0;
};

view_grab grab;

// Whether the pointer is on the view: the object's box without its frame.
bool on_view(Object* obj, const IntuiMessage& input) {
  const MUI_AreaData* area = muiAreaData(obj);
  if (area == nullptr) return false;
  const std::int32_t left = area->mad_Box.Left + area->mad_addleft;
  const std::int32_t top = area->mad_Box.Top + area->mad_addtop;
  return input.MouseX >= left && input.MouseX < left + area->mad_Box.Width - area->mad_subwidth &&
         input.MouseY >= top && input.MouseY < top + area->mad_Box.Height - area->mad_subheight;
}

void take_hold(Object* obj, const IntuiMessage& input) {
  if (!on_view(obj, input)) return;
  grab = {true, input.MouseX, input.MouseY, 0, 0};
}

// The picture follows the pointer: a drag to the right turns the camera as cursor left does, a
// drag down as cursor up, a step for every whole 8 pixels.
void follow(Object*, const IntuiMessage& input) {
  if (!grab.held) return;
  grab.rest_x += input.MouseX - grab.x;
  grab.rest_y += input.MouseY - grab.y;
  grab.x = input.MouseX;
  grab.y = input.MouseY;
  for (; grab.rest_x >= drag_step; grab.rest_x -= drag_step) turn_left();
  for (; grab.rest_x <= -drag_step; grab.rest_x += drag_step) turn_right();
  for (; grab.rest_y >= drag_step; grab.rest_y -= drag_step) turn_up();
  for (; grab.rest_y <= -drag_step; grab.rest_y += drag_step) turn_down();
}

void let_go(Object* obj, const IntuiMessage& input) {
  follow(obj, input);
  grab.held = false;
}

void wheel_away(Object*, const IntuiMessage&) {
  narrow();
}

void wheel_towards(Object*, const IntuiMessage&) {
  widen();
}

struct pointer_action {
  std::uint32_t message_class;
  std::uint16_t code;
  void (*action)(Object* obj, const IntuiMessage& input);
};

// Every row ends in the actions of the key table, so the mouse reaches no view that the keys do
// not. The wheel's raw keys match no row of the key table.
constexpr pointer_action pointer_table[] = {
    {IDCMP_MOUSEBUTTONS, SELECTDOWN, take_hold},  {IDCMP_MOUSEMOVE, IECODE_NOBUTTON, follow},
    {IDCMP_MOUSEBUTTONS, SELECTUP, let_go},       {IDCMP_RAWKEY, NM_WHEEL_UP, wheel_away},  // as X
    {IDCMP_RAWKEY, NM_WHEEL_DOWN, wheel_towards},                                           // as Z
};

}  // namespace

void drop_grab() {
  grab = {};
}

IPTR handle_input(IClass* cl, Object* obj, Msg msg) {
  const IntuiMessage* input = reinterpret_cast<MUIP_HandleInput*>(msg)->imsg;
  if (input != nullptr && input->Class == IDCMP_RAWKEY) {
    // The message carries no qualifiers worth looking at: Shift, Alt or Control change nothing.
    for (const key_action& row : key_table)
      if (row.code == input->Code) row.action();
  }
  if (input != nullptr) {
    for (const pointer_action& row : pointer_table)
      if (row.message_class == input->Class && row.code == input->Code) row.action(obj, *input);
  }
  // Handled input goes on as well.
  return DoSuperMethodA(cl, obj, msg);
}
