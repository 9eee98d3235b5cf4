// Application.mui: owns the windows, and pumps their input. MUIM_Application_NewInput lets Qt
// deliver what the window system sent, hands every input message of the windows' ports to its
// window's objects on the caller's thread, and returns the ID that MUIM_Application_ReturnID
// left, once. Once a Ctrl-C break is pending no further message is handed on: the messages still
// queued (keys that came faster than the program handled them) are dropped, and the caller is
// told to come back at once, so that its loop sees the break.
#include <QCoreApplication>
#include <QEvent>
#include <cstdint>
#include <vector>

#include "platform/mui_classes.h"
#include "platform/mui_parts.h"

namespace mui {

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
      if ((SetSignal(0, 0) & SIGBREAKF_CTRL_C) == 0) dispatch_window_input(window, *intui_message);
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
      if (!tagged_children(tags, MUIA_Application_Window, windows) ||
          DoSuperMethodA(cl, obj, msg) == 0) {
        for (Object* window : windows) MUI_DisposeObject(window);
        return 0;
      }
      auto* application = new application_state;
      part<application_state>(cl, obj) = application;
      application->windows = windows;
      // Windows keep their places under the application's base name.
      for (Object* window : windows) window_of(window).base = tag_text(tags, MUIA_Application_Base);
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
