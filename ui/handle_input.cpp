// The input handling: raw key codes of the display area's window looked up in a table of
// actions on the view state, and the mouse in a second table beside it whose actions are the
// keys' own. A changed view only sets redraw_needed; the event loop renders and redraws.
//
// The mouse goes beyond a keyboard-only viewer: a drag with the left button grabs the picture,
// turning the camera continuously so that what was under the pointer at the press stays under
// it, and the wheel zooms as X and Z do. The grab is the one state kept between calls.
#include "ui/handle_input.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/file_drop.h"
#include "platform/muimaster.h"
#include "ui/open_request.h"
#include "ui/overlays.h"
#include "ui/picture_switch.h"
#include "ui/save_view.h"
#include "view/display_buffer.h"
#include "view/grab_turn.h"
#include "view/view_state.h"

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

// The window of the display area, while it is open.
Object* window_of_area(Object* obj) {
  const MUI_AreaData* area = muiAreaData(obj);
  if (area == nullptr || area->mad_RenderInfo == nullptr) return nullptr;
  return area->mad_RenderInfo->mri_WindowObject;
}

// The window closes as its close gadget closes it: the application's notification on the close
// request ends the event loop, and the window keeps its place and size as it closes.
void close_window(Object* window) {
  SetAttrs(window, {{MUIA_Window_CloseRequest, TRUE}});
}

void toggle_full_screen(Object* window) {
  set_window_full_screen(window, !window_full_screen(window));
}

// Escape leaves full-screen first; otherwise it closes, as Q does.
void escape(Object* window) {
  if (window_full_screen(window))
    set_window_full_screen(window, false);
  else
    close_window(window);
}

// The save leaves the view as it is: nothing to render again.
void save() {
  save_view();
}

// The display area whose key is being handled, for the keys that open another picture in its
// window.
Object* key_area = nullptr;

void open_other() {
  open_requested_picture(window_of_area(key_area));
}

void next_picture() {
  show_neighbour_picture(1, window_of_area(key_area));
}

void previous_picture() {
  show_neighbour_picture(-1, window_of_area(key_area));
}

struct key_action {
  std::uint16_t code;  // raw key code of the key's position on a US keyboard
  void (*action)();
};

// A release (code | IECODE_UP_PREFIX) matches no row; a held key's repeats come as presses.
constexpr key_action key_table[] = {
    {0x21, save},              // S
    {0x4F, turn_left},         // cursor left
    {0x4E, turn_right},        // cursor right
    {0x4C, turn_up},           // cursor up
    {0x4D, turn_down},         // cursor down
    {0x31, widen},             // Z
    {0x32, narrow},            // X
    {0x33, brighten},          // C
    {0x34, darken},            // V
    {0x40, next_mode},         // Space
    {0x18, open_other},        // O
    {0x49, next_picture},      // Page Down
    {0x48, previous_picture},  // Page Up
};

struct window_key_action {
  std::uint16_t code;
  void (*action)(Object* window);
};

// The keys that act on the window: with Control as without it, so Ctrl+Q is Q.
constexpr window_key_action window_key_table[] = {
    {0x10, close_window},        // Q
    {0x45, escape},              // Escape
    {0x4B, toggle_full_screen},  // F11
};

struct overlay_key_action {
  std::uint16_t code;
  void (*action)(Object* area);
};

// The keys that show or hide what is drawn over the view (ui/overlays.h).
constexpr overlay_key_action overlay_key_table[] = {
    {0x17, toggle_statistics_panel},  // I
    {0x35, look_at_brightest_pixel},  // B
    {0x23, toggle_clipping_marks},    // F
    {0x25, show_help},                // H
    {0x50, show_help},                // F1
};

// The view held by the left button: the world direction that was under the pointer at the
// press, which the camera keeps under it while the button is held.
struct view_grab {
  bool held = false;
  world_direction direction;
};

view_grab grab;

// The inner rectangle of the object: its box without the frame.
struct inner_box {
  std::int32_t left, top, width, height;
};

bool inner_of(Object* obj, inner_box* box) {
  const MUI_AreaData* area = muiAreaData(obj);
  if (area == nullptr) return false;
  *box = {area->mad_Box.Left + area->mad_addleft, area->mad_Box.Top + area->mad_addtop,
          area->mad_Box.Width - area->mad_subwidth, area->mad_Box.Height - area->mad_subheight};
  return box->width >= 1 && box->height >= 1;
}

// The view pixel under the pointer, in the view's own pixels however large the box shows it;
// false when the pointer is off the view (only_on) or there is no view.
bool view_pixel_of(Object* obj, const IntuiMessage& input, bool only_on, double* x, double* y) {
  inner_box box;
  if (!inner_of(obj, &box) || display_width < 1 || display_height < 1) return false;
  const std::int32_t px = input.MouseX - box.left, py = input.MouseY - box.top;
  if (only_on && (px < 0 || px >= box.width || py < 0 || py >= box.height)) return false;
  *x = static_cast<double>(px) * display_width / box.width;
  *y = static_cast<double>(py) * display_height / box.height;
  return true;
}

view_frame current_frame() {
  return {display_width, display_height, focal_length};
}

// Modes 1 and 2 look through the camera; the stretched picture of mode 0 has nothing to turn.
bool camera_mode() {
  return render_mode == 1 || render_mode == 2;
}

void take_hold(Object* obj, const IntuiMessage& input) {
  double x, y;
  if (!camera_mode() || !view_pixel_of(obj, input, true, &x, &y)) return;
  grab = {true, direction_through(current_frame(), x, y, yaw, pitch)};
}

// The camera turns so that the grabbed direction lies under the pointer again.
void follow(Object* obj, const IntuiMessage& input) {
  double x, y;
  if (!grab.held || !camera_mode() || !view_pixel_of(obj, input, false, &x, &y)) return;
  float new_yaw = yaw, new_pitch = pitch;
  if (!turn_to(grab.direction, current_frame(), x, y, &new_yaw, &new_pitch)) return;
  if (new_yaw == yaw && new_pitch == pitch) return;
  yaw = new_yaw;
  pitch = new_pitch;
  redraw_needed = 1;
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

// The wheel's rows end in the actions of the key table; its raw keys match no row of that table.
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
  // A key that closes the help does nothing else.
  if (input != nullptr && input->Class == IDCMP_RAWKEY && help_closed_by_key(obj, input->Code))
    return DoSuperMethodA(cl, obj, msg);
  if (input != nullptr && input->Class == IDCMP_RAWKEY) {
    key_area = obj;
    // The message carries no qualifiers worth looking at: Shift, Alt or Control change nothing.
    for (const overlay_key_action& row : overlay_key_table)
      if (row.code == input->Code) row.action(obj);
    for (const key_action& row : key_table)
      if (row.code == input->Code) row.action();
    Object* window = window_of_area(obj);
    for (const window_key_action& row : window_key_table)
      if (row.code == input->Code && window != nullptr) row.action(window);
  }
  if (input != nullptr && input->Class == dropped_file_input)
    open_dropped_picture(window_of_area(obj));
  if (input != nullptr) {
    for (const pointer_action& row : pointer_table)
      if (row.message_class == input->Class && row.code == input->Code) row.action(obj, *input);
  }
  // Handled input goes on as well.
  return DoSuperMethodA(cl, obj, msg);
}

std::vector<std::uint16_t> handled_key_codes() {
  std::vector<std::uint16_t> codes;
  for (const key_action& row : key_table) codes.push_back(row.code);
  for (const window_key_action& row : window_key_table) codes.push_back(row.code);
  for (const overlay_key_action& row : overlay_key_table) codes.push_back(row.code);
  return codes;
}
