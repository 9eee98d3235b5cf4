// muimaster.library's entry points and the registry of its public classes.
//
// The classes are made on first use, each a dispatcher of its own file with one pointer of
// instance data (see mui_parts.h): Notify.mui below rootclass, Area.mui, Window.mui and
// Application.mui below it, Group.mui and Text.mui below Area.mui.
#include "platform/muimaster.h"

#include <QCoreApplication>
#include <QEvent>
#include <cstdint>
#include <vector>
#include "platform/mui_classes.h"
#include "platform/mui_parts.h"
#include "platform/mui_test_support.h"
#include "platform/mui_widgets.h"

namespace mui {
// ---------------------------------------------------------------------------------------------
// application_class

namespace {

IPTR new_input(Object* obj, const MUIP_Application_NewInput& input) {
  application_state& application = application_of(obj);
  // Turn what the window system has delivered meanwhile into input messages.
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  bool dispatched = false;
  std::uint32_t port_signals = 0;
  for (Object* window : application.windows) {
    MsgPort* port = window_of(window).port;
    const std::uint32_t signal = 1u << port->mp_SigBit;
    port_signals |= signal;
    SetSignal(0, signal);
    while (Message* message = GetMsg(port)) {
      auto* intui_message = static_cast<IntuiMessage*>(message);
      dispatch_window_input(window, *intui_message);
      delete intui_message;
      dispatched = true;
    }
  }
  if (input.signal != nullptr) *input.signal = dispatched ? 0 : port_signals;
  const IPTR return_id = application.return_id;
  application.return_id = 0;
  return return_id;
}

}  // namespace

IPTR application_dispatcher(IClass* cl, Object* obj, Msg msg) {
  switch (msg->MethodID) {
    case OM_NEW: {
      const TagItem* tags = attribute_list(msg);
      std::vector<Object*> windows;
      bool window_missing = false;
      for (const TagItem* state = tags; const TagItem* item = NextTagItem(&state);) {
        if (item->ti_Tag != MUIA_Application_Window) continue;
        if (item->ti_Data == 0)
          window_missing = true;
        else
          windows.push_back(reinterpret_cast<Object*>(item->ti_Data));
      }
      if (window_missing || DoSuperMethodA(cl, obj, msg) == 0) {
        for (Object* window : windows) MUI_DisposeObject(window);
        return 0;
      }
      auto* application = new application_state;
      part<application_state>(cl, obj) = application;
      application->windows = windows;
      return reinterpret_cast<IPTR>(obj);
    }
    case OM_DISPOSE: {
      application_state* application = part<application_state>(cl, obj);
      for (Object* window : application->windows) MUI_DisposeObject(window);
      delete application;
      return DoSuperMethodA(cl, obj, msg);
    }
    case MUIM_Application_NewInput:
      return new_input(obj, *reinterpret_cast<MUIP_Application_NewInput*>(msg));
    case MUIM_Application_ReturnID:
      part<application_state>(cl, obj)->return_id =
          reinterpret_cast<MUIP_Application_ReturnID*>(msg)->retid;
      return 0;
    default:
      return DoSuperMethodA(cl, obj, msg);
  }
}

}  // namespace mui

namespace mui {

IClass* notify_class = nullptr;
IClass* area_class = nullptr;
IClass* group_class = nullptr;
IClass* text_class = nullptr;
IClass* window_class = nullptr;
IClass* application_class = nullptr;

}  // namespace mui

namespace {

using namespace mui;

IClass* make_public_class(const char* name, IClass* super, ClassDispatcher dispatcher) {
  IClass* cl = MakeClass(name, super == nullptr ? "rootclass" : nullptr, super, sizeof(void*), 0);
  cl->cl_Dispatcher.h_Entry = dispatcher;
  AddClass(cl);
  return cl;
}

void make_classes() {
  if (notify_class != nullptr) return;
  notify_class = make_public_class("Notify.mui", nullptr, notify_dispatcher);
  area_class = make_public_class("Area.mui", notify_class, area_dispatcher);
  group_class = make_public_class("Group.mui", area_class, group_dispatcher);
  text_class = make_public_class("Text.mui", area_class, text_dispatcher);
  window_class = make_public_class("Window.mui", notify_class, window_dispatcher);
  application_class = make_public_class("Application.mui", notify_class, application_dispatcher);
}

}  // namespace

Object* MUI_NewObjectA(const char* class_name, const TagItem* tags) {
  make_classes();
  return NewObjectA(nullptr, class_name, tags);
}

Object* MUI_NewObject(const char* class_name, tag_list tags) {
  return MUI_NewObjectA(class_name, terminated_tags(tags).data());
}

void MUI_DisposeObject(Object* obj) {
  DisposeObject(obj);
}

MUI_CustomClass* MUI_CreateCustomClass(Library*, const char* super_name,
                                       MUI_CustomClass* super_class, std::size_t data_size,
                                       ClassDispatcher dispatcher) {
  make_classes();
  IClass* super = super_class != nullptr ? super_class->mcc_Class : nullptr;
  IClass* cl = MakeClass(nullptr, super == nullptr ? super_name : nullptr, super, data_size, 0);
  if (cl == nullptr) return nullptr;
  cl->cl_Dispatcher.h_Entry = dispatcher;
  return new MUI_CustomClass{nullptr, cl->cl_Super, cl};
}

bool MUI_DeleteCustomClass(MUI_CustomClass* custom_class) {
  if (custom_class == nullptr || !FreeClass(custom_class->mcc_Class)) return false;
  delete custom_class;
  return true;
}

void MUI_Redraw(Object* obj, IPTR flags) {
  if (!is_kind_of(obj, area_class)) return;
  area_state& area = area_of(obj);
  if (!area.set_up || !area.widget->isVisible()) return;
  area.redraw_flags = flags;
  // Paints before returning once the window is on the screen; before that the first paint of
  // the window draws the object anyway.
  area.widget->repaint();
  area.redraw_flags = 0;
}

void MUI_RequestIDCMP(Object* obj, std::uint32_t classes) {
  if (is_kind_of(obj, area_class)) area_of(obj).idcmp |= classes;
}

void MUI_RejectIDCMP(Object* obj, std::uint32_t classes) {
  if (is_kind_of(obj, area_class)) area_of(obj).idcmp &= ~classes;
}

MUI_AreaData* muiAreaData(Object* obj) {
  return is_kind_of(obj, area_class) ? &area_of(obj).data : nullptr;
}

MUI_RenderInfo* muiRenderInfo(Object* obj) {
  return is_kind_of(obj, area_class) ? area_of(obj).data.mad_RenderInfo : nullptr;
}

QWidget* mui_widget_of(Object* obj) {
  if (is_kind_of(obj, area_class)) return area_of(obj).widget;
  if (is_kind_of(obj, window_class)) return window_of(obj).widget;
  return nullptr;
}
