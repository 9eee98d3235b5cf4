// The key handling: raw key codes of the display area's window looked up in a table of actions
// on the view state. A changed view only sets redraw_needed; the event loop renders and redraws.
#include "ui/handle_input.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "app/display_buffer.h"
#include "app/view_state.h"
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

}  // namespace

IPTR handle_input(IClass* cl, Object* obj, Msg msg) {
  const IntuiMessage* input = reinterpret_cast<MUIP_HandleInput*>(msg)->imsg;
  if (input != nullptr && input->Class == IDCMP_RAWKEY) {
    // The message carries no qualifiers worth looking at: Shift, Alt or Control change nothing.
    for (const key_action& row : key_table)
      if (row.code == input->Code) row.action();
  }
  // Handled keys go on as well.
  return DoSuperMethodA(cl, obj, msg);
}
