// Close requests held while a modal requester runs, seen in the X11 event stream.
#include "platform/held_close_requests.h"

#include <xcb/xcb.h>

#include <QtGui/qguiapplication_platform.h>
#include <QCoreApplication>
#include <QGuiApplication>
#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// The atom of an existing name; 0 when there is none.
xcb_atom_t existing_atom(xcb_connection_t* connection, const char* name) {
  const xcb_intern_atom_cookie_t cookie =
      xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
  if (reply == nullptr) return 0;
  const xcb_atom_t atom = reply->atom;
  std::free(reply);
  return atom;
}

}  // namespace

held_close_requests::held_close_requests() {
  auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (application == nullptr) return;
  auto* x11 = application->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr || x11->connection() == nullptr) return;
  protocols_atom_ = existing_atom(x11->connection(), "WM_PROTOCOLS");
  delete_window_atom_ = existing_atom(x11->connection(), "WM_DELETE_WINDOW");
  if (protocols_atom_ == 0 || delete_window_atom_ == 0) return;
  application->installNativeEventFilter(this);
}

held_close_requests::~held_close_requests() {
  if (QCoreApplication::instance() != nullptr)
    QCoreApplication::instance()->removeNativeEventFilter(this);
}

void held_close_requests::release() {
  std::vector<QPointer<QWidget>> windows;
  windows.swap(held_);
  for (const QPointer<QWidget>& window : windows)
    if (window) window->close();
}

bool held_close_requests::nativeEventFilter(const QByteArray& event_type, void* message, qintptr*) {
  if (event_type != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE) return false;
  const auto* client = static_cast<const xcb_client_message_event_t*>(message);
  if (client->format != 32 || client->type != protocols_atom_ ||
      client->data.data32[0] != delete_window_atom_)
    return false;
  // A modal window (the requester, its questions) closes as Qt lets it; only the windows it
  // blocks are held. Qt goes on to drop their request.
  QWidget* widget = QWidget::find(client->window);
  QWidget* window = widget != nullptr ? widget->window() : nullptr;
  if (window == nullptr || window->isModal()) return false;
  if (std::find(held_.begin(), held_.end(), window) == held_.end()) held_.emplace_back(window);
  return false;
}
