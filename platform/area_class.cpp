// Area.mui: the object with a widget, a frame, a background, a raster port between its setup
// and cleanup, and the input classes it asked for; and the sizing of a tree of them.
//
// A frame is a bevel of two pixels on every side, sunk into the window; the fill is the
// window's colour, or the text background colour for MUII_TextBack.
#include <QApplication>
#include <QBoxLayout>
#include <QPainter>
#include <vector>

#include "platform/mui_classes.h"
#include "platform/mui_parts.h"
#include "platform/mui_widgets.h"

namespace mui {

namespace {

// Pixels of a frame on each side.
constexpr int frame_width = 2;

int frame_inset(IPTR frame) {
  return frame == MUIV_Frame_None ? 0 : frame_width;
}

void set_frame(area_state& area, IPTR frame) {
  area.frame = frame;
  const int inset = frame_inset(frame);
  area.data.mad_addleft = inset;
  area.data.mad_addtop = inset;
  area.data.mad_subwidth = 2 * inset;
  area.data.mad_subheight = 2 * inset;
}

void set_area_attributes(area_state& area, const TagItem* tags) {
  for (const TagItem* state = tags; const TagItem* item = NextTagItem(&state);) {
    switch (item->ti_Tag) {
      case MUIA_Frame:
        set_frame(area, item->ti_Data);
        break;
      case MUIA_Background:
        area.background = item->ti_Data;
        break;
      case MUIA_FillArea:
        area.fill_area = item->ti_Data != 0;
        // Without the fill the object covers its inside itself; Qt need not clear it either.
        area.widget->setAttribute(Qt::WA_OpaquePaintEvent, !area.fill_area);
        break;
      default:
        break;
    }
  }
}

void draw_area(area_state& area, QPainter& painter, const QPalette& palette) {
  const IBox& box = area.data.mad_Box;
  if (area.fill_area) {
    const QColor fill =
        area.background == MUII_TextBack ? palette.base().color() : palette.window().color();
    painter.fillRect(box.Left + area.data.mad_addleft, box.Top + area.data.mad_addtop,
                     box.Width - area.data.mad_subwidth, box.Height - area.data.mad_subheight,
                     fill);
  }
  const int inset = frame_inset(area.frame);
  if (inset == 0) return;
  const QColor top_left = palette.dark().color();
  const QColor bottom_right = palette.light().color();
  for (int i = 0; i < inset; ++i) {
    const int left = box.Left + i, top = box.Top + i;
    const int right = box.Left + box.Width - 1 - i, bottom = box.Top + box.Height - 1 - i;
    painter.fillRect(left, top, right - left + 1, 1, top_left);
    painter.fillRect(left, top, 1, bottom - top + 1, top_left);
    painter.fillRect(left, bottom, right - left + 1, 1, bottom_right);
    painter.fillRect(right, top, 1, bottom - top + 1, bottom_right);
  }
}

}  // namespace

IPTR area_dispatcher(IClass* cl, Object* obj, Msg msg) {
  switch (msg->MethodID) {
    case OM_NEW: {
      // Widgets need the application that opening the library created.
      if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return 0;
      if (DoSuperMethodA(cl, obj, msg) == 0) return 0;
      auto* area = new area_state;
      part<area_state>(cl, obj) = area;
      area->widget = new area_widget(obj);
      area->data.mad_RenderInfo = nullptr;
      set_area_attributes(*area, attribute_list(msg));
      return reinterpret_cast<IPTR>(obj);
    }
    case OM_DISPOSE: {
      area_state* area = part<area_state>(cl, obj);
      delete area->widget;
      delete area;
      return DoSuperMethodA(cl, obj, msg);
    }
    case OM_SET:
      set_area_attributes(area_of(obj), attribute_list(msg));
      return DoSuperMethodA(cl, obj, msg);
    case MUIM_AskMinMax: {
      const area_state& area = area_of(obj);
      MUI_MinMax& sizes = *reinterpret_cast<MUIP_AskMinMax*>(msg)->MinMaxInfo;
      sizes.MinWidth = sizes.DefWidth = sizes.MaxWidth = area.data.mad_subwidth;
      sizes.MinHeight = sizes.DefHeight = sizes.MaxHeight = area.data.mad_subheight;
      return 0;
    }
    case MUIM_Setup: {
      area_state& area = area_of(obj);
      const MUI_RenderInfo* window_info = reinterpret_cast<MUIP_Setup*>(msg)->RenderInfo;
      area.render_info.mri_WindowObject =
          window_info != nullptr ? window_info->mri_WindowObject : nullptr;
      area.render_info.mri_RastPort = &area.rast_port;
      area.data.mad_RenderInfo = &area.render_info;
      area.data.mad_Box = area.widget->device_box();
      area.set_up = true;
      return TRUE;
    }
    case MUIM_Cleanup: {
      area_state& area = area_of(obj);
      area.set_up = false;
      area.data.mad_RenderInfo = nullptr;
      return TRUE;
    }
    case MUIM_Draw: {
      area_state& area = area_of(obj);
      QPainter* painter = area.rast_port.painter;
      if (painter != nullptr && (reinterpret_cast<MUIP_Draw*>(msg)->flags & MADF_DRAWOBJECT) != 0)
        draw_area(area, *painter, area.widget->palette());
      return 0;
    }
    case MUIM_HandleInput:
      return 0;
    default:
      return DoSuperMethodA(cl, obj, msg);
  }
}

void size_tree(Object* root) {
  std::vector<Object*> objects = tree_of(root);
  for (Object* obj : objects) {
    if (is_kind_of(obj, group_class)) continue;
    MUI_MinMax sizes = {};
    MUIP_AskMinMax ask = {{MUIM_AskMinMax}, &sizes};
    DoMethodA(obj, reinterpret_cast<Msg>(&ask));
    area_of(obj).widget->set_sizes(sizes);
  }
  lay_out_tree(root);
}

void lay_out_tree(Object* root) {
  const std::vector<Object*> objects = tree_of(root);
  // Inner groups first, so that every layout sees its children's final limits.
  for (auto it = objects.rbegin(); it != objects.rend(); ++it)
    if (is_kind_of(*it, group_class)) group_of(*it).layout->activate();
}

}  // namespace mui
