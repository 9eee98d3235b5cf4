// muimaster.library's entry points and the registry of its public classes.
//
// The classes are made on first use, each a dispatcher of its own file with one pointer of
// instance data (see mui_parts.h): Notify.mui below rootclass, Area.mui, Window.mui and
// Application.mui below it, Group.mui and Text.mui below Area.mui.
#include "platform/muimaster.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QEvent>
#include <QString>
#include <cstdint>
#include <vector>
#include "platform/mui_classes.h"
#include "platform/mui_parts.h"
#include "platform/mui_test_support.h"
#include "platform/mui_widgets.h"

namespace mui {
// ---------------------------------------------------------------------------------------------
// window_class

namespace {

// Pixels between the window's border and its root object.
constexpr int window_margin = 4;

void open_window(Object* obj) {
  window_state& window = window_of(obj);
  if (window.open) return;
  MUI_RenderInfo render_info = {obj, nullptr};
  MUIP_Setup setup = {{MUIM_Setup}, &render_info};
  // A root object that cannot be set up keeps the window closed.
  if (DoMethodA(window.root, reinterpret_cast<Msg>(&setup)) == 0) return;
  window.open = true;
  size_tree(window.root);
  window.widget->layout()->activate();
  window.widget->resize(window.widget->sizeHint().expandedTo(window.widget->minimumSize()));
  window.widget->show();
  // Without a window manager (Xvfb) nothing else gives the new window the keys.
  window.widget->raise();
  window.widget->activateWindow();
}

void close_window(Object* obj) {
  window_state& window = window_of(obj);
  if (!window.open) return;
  window.widget->hide();
  MUIP_Cleanup cleanup = {{MUIM_Cleanup}};
  DoMethodA(window.root, reinterpret_cast<Msg>(&cleanup));
  window.open = false;
}

void discard_messages(MsgPort* port) {
  while (Message* message = GetMsg(port)) delete static_cast<IntuiMessage*>(message);
}

}  // namespace

void dispatch_window_input(Object* window, IntuiMessage& message) {
  if (message.Class == IDCMP_CLOSEWINDOW) {
    const TagItem tags[] = {{MUIA_Window_CloseRequest, TRUE}, {TAG_DONE, 0}};
    SetAttrsA(window, tags);
    return;
  }
  for (Object* target : tree_of(window_of(window).root)) {
    const area_state& area = area_of(target);
    if (!area.set_up || (area.idcmp & message.Class) == 0) continue;
    MUIP_HandleInput input = {{MUIM_HandleInput}, &message, MUIKEY_NONE};
    DoMethodA(target, reinterpret_cast<Msg>(&input));
  }
}

IPTR window_dispatcher(IClass* cl, Object* obj, Msg msg) {
  switch (msg->MethodID) {
    case OM_NEW: {
      const TagItem* tags = attribute_list(msg);
      auto* root = reinterpret_cast<Object*>(GetTagData(MUIA_Window_RootObject, 0, tags));
      MsgPort* port = root != nullptr ? CreateMsgPort() : nullptr;
      if (port == nullptr || DoSuperMethodA(cl, obj, msg) == 0) {
        DeleteMsgPort(port);
        MUI_DisposeObject(root);
        return 0;
      }
      auto* window = new window_state;
      part<window_state>(cl, obj) = window;
      window->root = root;
      window->port = port;
      window->widget = new window_widget(port);
      window->widget->setWindowTitle(QString::fromUtf8(tag_text(tags, MUIA_Window_Title).c_str()));
      auto* layout = new QVBoxLayout(window->widget);
      layout->setContentsMargins(window_margin, window_margin, window_margin, window_margin);
      layout->setSizeConstraint(QLayout::SetMinAndMaxSize);
      layout->addWidget(area_of(root).widget);
      return reinterpret_cast<IPTR>(obj);
    }
    case OM_DISPOSE: {
      window_state* window = part<window_state>(cl, obj);
      close_window(obj);
      MUI_DisposeObject(window->root);
      delete window->widget;
      discard_messages(window->port);
      DeleteMsgPort(window->port);
      delete window;
      return DoSuperMethodA(cl, obj, msg);
    }
    case OM_SET: {
      const TagItem* tags = attribute_list(msg);
      for (const TagItem* state = tags; const TagItem* item = NextTagItem(&state);) {
        if (item->ti_Tag != MUIA_Window_Open) continue;
        if (item->ti_Data != 0)
          open_window(obj);
        else
          close_window(obj);
      }
      return DoSuperMethodA(cl, obj, msg);
    }
    case OM_GET: {
      auto* get = reinterpret_cast<opGet*>(msg);
      if (get->opg_AttrID != MUIA_Window_Open) return DoSuperMethodA(cl, obj, msg);
      *get->opg_Storage = window_of(obj).open ? TRUE : FALSE;
      return TRUE;
    }
    default:
      return DoSuperMethodA(cl, obj, msg);
  }
}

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
