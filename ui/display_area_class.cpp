// The display area's dispatcher. It keeps no state of its own: the view's size and pixels are
// the program's display state, and the buffer is drawn as it is, scaled to the inner rectangle.
//
// The view follows the area: once the window has given the area a new inner size, the view is
// given that size (view_size), and the next render step renders it anew there. Between the two
// the blit scales the last view into the new rectangle.
#include "ui/display_area_class.h"

#include <algorithm>
#include <cstdint>

#include "view/display_buffer.h"
#include "platform/cybergraphics.h"
#include "platform/file_drop.h"
#include "platform/saturating_add.h"
#include "ui/handle_input.h"
#include "ui/overlays.h"
#include "ui/status_update.h"
#include "ui/view_size.h"

MUI_CustomClass* display_area_class = nullptr;

namespace {

// The sizes stay ints beyond their range: a view too large for any screen saturates.
std::int32_t grown(std::int32_t size, std::int32_t by) {
  return saturating_add(size, by);
}

// The view's size by default on top of the frame, a view of one pixel at the least (the view
// follows the area, whatever size it is given), and a maximum 10000 pixels beyond the frame, or
// one pixel beyond the default for a larger view: the view can always grow both ways, which is
// what lets the window shrink it to the largest size of its shape that fits a screen.
IPTR ask_min_max(IClass* cl, Object* obj, Msg msg) {
  DoSuperMethodA(cl, obj, msg);
  MUI_MinMax& sizes = *reinterpret_cast<MUIP_AskMinMax*>(msg)->MinMaxInfo;
  sizes.MinWidth = grown(sizes.MinWidth, 1);
  sizes.DefWidth = grown(sizes.DefWidth, display_width);
  sizes.MinHeight = grown(sizes.MinHeight, 1);
  sizes.DefHeight = grown(sizes.DefHeight, display_height);
  sizes.MaxWidth = std::max(grown(sizes.MaxWidth, 10000), grown(sizes.DefWidth, 1));
  sizes.MaxHeight = std::max(grown(sizes.MaxHeight, 10000), grown(sizes.DefHeight, 1));
  return 0;
}

// The view takes the inner rectangle's size once the window has laid the area out anew.
void follow_area(Object* obj) {
  const MUI_AreaData& area = *muiAreaData(obj);
  if (area.mad_RenderInfo == nullptr) return;
  resize_view(area.mad_Box.Width - area.mad_subwidth, area.mad_Box.Height - area.mad_subheight);
}

// The display buffer scaled into the inner rectangle: the box without the frame.
void blit(Object* obj) {
  const MUI_AreaData& area = *muiAreaData(obj);
  if (area.mad_RenderInfo == nullptr) return;
  ScalePixelArray(display_buffer, display_width, display_height, std::int64_t{display_width} * 4,
                  area.mad_RenderInfo->mri_RastPort, area.mad_Box.Left + area.mad_addleft,
                  area.mad_Box.Top + area.mad_addtop, area.mad_Box.Width - area.mad_subwidth,
                  area.mad_Box.Height - area.mad_subheight, RECTFMT_RGBA);
}

// The frame first; then one blit for each of the two flags that is set, and what is shown over
// the view on top of the last.
IPTR draw(IClass* cl, Object* obj, Msg msg) {
  DoSuperMethodA(cl, obj, msg);
  const IPTR flags = reinterpret_cast<MUIP_Draw*>(msg)->flags;
  if ((flags & MADF_DRAWOBJECT) != 0) blit(obj);
  if ((flags & MADF_DRAWUPDATE) != 0) blit(obj);
  if ((flags & (MADF_DRAWOBJECT | MADF_DRAWUPDATE)) != 0) draw_overlays(obj);
  return 0;
}

// Raw keys, and the mouse beside them: the buttons and moves drag the view, the wheel comes as
// raw keys of its own; the window's new sizes, which the view follows; and files dropped on it.
// The pointer's moves without a button and its leaving the window go to the status line's
// readout.
constexpr std::uint32_t input_classes = IDCMP_RAWKEY | IDCMP_MOUSEBUTTONS | IDCMP_MOUSEMOVE |
                                        IDCMP_NEWSIZE | dropped_file_input | pointer_hover |
                                        pointer_leave;

IPTR setup(IClass* cl, Object* obj, Msg msg) {
  if (DoSuperMethodA(cl, obj, msg) == 0) return 0;
  MUI_RequestIDCMP(obj, input_classes);
  return 1;
}

// A release that comes after the window has closed never reaches the object.
IPTR cleanup(IClass* cl, Object* obj, Msg msg) {
  MUI_RejectIDCMP(obj, input_classes);
  drop_grab();
  drop_overlays();
  return DoSuperMethodA(cl, obj, msg);
}

}  // namespace

IPTR display_area_dispatcher(IClass* cl, Object* obj, Msg msg) {
  switch (msg->MethodID) {
    case MUIM_AskMinMax:
      return ask_min_max(cl, obj, msg);
    case MUIM_Setup:
      return setup(cl, obj, msg);
    case MUIM_Cleanup:
      return cleanup(cl, obj, msg);
    case MUIM_Draw:
      return draw(cl, obj, msg);
    case MUIM_HandleInput: {
      const IntuiMessage* input = reinterpret_cast<MUIP_HandleInput*>(msg)->imsg;
      if (input != nullptr && input->Class == IDCMP_NEWSIZE) follow_area(obj);
      if (input != nullptr) note_pointer(obj, *input);
      return handle_input(cl, obj, msg);
    }
    default:
      return DoSuperMethodA(cl, obj, msg);
  }
}
