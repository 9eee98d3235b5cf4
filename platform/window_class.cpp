// Window.mui: a top-level widget around its root object, with a message port for its input.
//
// Opening sets the root object up, sizes the tree and places the window where it was kept (a
// window with MUIA_Window_ID); closing keeps its place and size and cleans the tree up. Each input
// message goes to the objects of the tree that asked for its class between their setup and cleanup,
// as MUIM_HandleInput; the close gadget sets MUIA_Window_CloseRequest instead of closing.
#include <xcb/xcb.h>

#include <QBoxLayout>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QString>
#include <QWindow>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "platform/exec.h"
#include "platform/mui_classes.h"
#include "platform/mui_parts.h"
#include "platform/mui_widgets.h"

namespace mui {

namespace {

// Pixels between the window's border and its root object.
constexpr int window_margin = 4;

// Longest wait for the window system to show a new window; a window that is not exposed by
// then is painted whenever it is.
constexpr int expose_wait_ms = 2000;

// Paints the window once it is on the screen and waits until the window system has the pixels,
// so that the frame, the text line and the view's current buffer are visible while the program
// goes on with work that takes a while (the display tone of a large picture).
void show_first_paint(QWidget& widget) {
  const QDeadlineTimer deadline(expose_wait_ms);
  while (widget.windowHandle() == nullptr || !widget.windowHandle()->isExposed()) {
    // A program that has been told to stop does not wait for its window.
    if (deadline.hasExpired() || (SetSignal(0, 0) & SIGBREAKF_CTRL_C) != 0) return;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  widget.repaint();
  QGuiApplication::sync();
}

void open_window(Object* obj) {
  window_state& window = window_of(obj);
  if (window.open) return;
  MUI_RenderInfo render_info = {obj, nullptr};
  MUIP_Setup setup = {{MUIM_Setup}, &render_info};
  // A root object that cannot be set up keeps the window closed.
  if (DoMethodA(window.root, reinterpret_cast<Msg>(&setup)) == 0) return;
  window.open = true;
  place_window(obj);
  window.widget->show();
  window.widget->watch_exposure();
  // Without a window manager (Xvfb) nothing else gives the new window the keys.
  window.widget->raise();
  window.widget->activateWindow();
  show_first_paint(*window.widget);
  // A window manager's frame is known once the window shows; the window must fit with it.
  const QWindow* handle = window.widget->windowHandle();
  if (handle != nullptr && !handle->frameMargins().isNull()) place_window(obj);
  note_opened_place(obj);
}

void close_window(Object* obj) {
  window_state& window = window_of(obj);
  if (!window.open) return;
  keep_window_place(obj);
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
  const window_widget& shown = *window_of(window).widget;
  const std::int32_t window_x = message.MouseX, window_y = message.MouseY;
  for (Object* target : tree_of(window_of(window).root)) {
    const area_state& area = area_of(target);
    if (!area.set_up || (area.idcmp & message.Class) == 0) continue;
    // The pointer's place as the target's raster port counts it.
    const QPoint origin = area.widget->mapTo(&shown, QPoint(0, 0));
    const double ratio = device_ratio(shown);
    message.MouseX = window_x - static_cast<std::int32_t>(std::lround(origin.x() * ratio));
    message.MouseY = window_y - static_cast<std::int32_t>(std::lround(origin.y() * ratio));
    MUIP_HandleInput input = {{MUIM_HandleInput}, &message, MUIKEY_NONE};
    DoMethodA(target, reinterpret_cast<Msg>(&input));
  }
  message.MouseX = window_x;
  message.MouseY = window_y;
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
      window->id = static_cast<std::uint32_t>(GetTagData(MUIA_Window_ID, 0, tags));
      window->default_size_first = GetTagData(window_default_size_first, FALSE, tags) != 0;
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
        if (item->ti_Tag == window_default_size_first)
          window_of(obj).default_size_first = item->ti_Data != 0;
        // A new picture in the same window names itself in the title.
        if (item->ti_Tag == MUIA_Window_Title)
          window_of(obj).widget->setWindowTitle(
              QString::fromUtf8(reinterpret_cast<const char*>(item->ti_Data)));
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

}  // namespace mui

namespace {

// Whether the window system is an X server that no window manager manages: no one there to
// carry out a window's full-screen state, which the window then takes itself.
bool unmanaged_x11() {
  const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr || x11->connection() == nullptr) return false;
  xcb_connection_t* connection = x11->connection();
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  constexpr char name[] = "_NET_SUPPORTING_WM_CHECK";
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 1, sizeof name - 1, name), nullptr);
  if (atom == nullptr) return true;
  const xcb_atom_t check = atom->atom;
  std::free(atom);
  if (check == XCB_ATOM_NONE) return true;
  xcb_get_property_reply_t* property = xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
  const bool managed = property != nullptr && xcb_get_property_value_length(property) > 0;
  std::free(property);
  return !managed;
}

}  // namespace

bool window_full_screen(Object* window) {
  if (!mui::is_kind_of(window, mui::window_class)) return false;
  const mui::window_state& state = mui::window_of(window);
  return state.open && state.widget->isFullScreen();
}

void set_window_full_screen(Object* window, bool full_screen) {
  if (!mui::is_kind_of(window, mui::window_class)) return;
  mui::window_state& state = mui::window_of(window);
  if (!state.open || state.widget->isFullScreen() == full_screen) return;
  QWidget& widget = *state.widget;
  const bool unmanaged = unmanaged_x11();
  if (full_screen) {
    state.normal_geometry = widget.geometry();
    state.normal_place = widget.pos();
    state.normal_size = widget.size();
  }
  // Only the full-screen bit changes, so a maximised window comes back maximised.
  widget.setWindowState(widget.windowState() ^ Qt::WindowFullScreen);
  if (!unmanaged) return;
  if (full_screen && widget.screen() != nullptr)
    widget.setGeometry(widget.screen()->geometry());
  else if (!full_screen)
    widget.setGeometry(state.normal_geometry);
}
