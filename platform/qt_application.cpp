// The Qt application's lifetime, and the probe for a window system that comes before it.
//
// Qt aborts the process when its platform plugin cannot reach a display, so without a
// QT_QPA_PLATFORM choice the X11 and Wayland displays are tried first, and when only one of them
// answers, Qt is told to take that one; a choice of one of them alone has that one tried. Two
// things could still make Qt's own connection fail after the probe's succeeded, and both are
// kept away: a break signal, which would end the connect call with EINTR (so the connections are
// made with the break signals held, and a break that came meanwhile is delivered right after);
// and an X server that resets itself when its last client leaves (Xvfb, a bare xinit), which the
// probe would be (so the probe's connection stays open until Qt has its own).
#include "platform/qt_application.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <xcb/xcb.h>

#include <unistd.h>
#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLibraryInfo>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/break_signals.h"
#include "platform/exec.h"

namespace {

// The probe's connection to the X11 display, if it has one, kept while Qt makes its own.
class x11_probe {
 public:
  x11_probe() : connection_(xcb_connect(nullptr, nullptr)) {}
  ~x11_probe() { xcb_disconnect(connection_); }
  x11_probe(const x11_probe&) = delete;
  x11_probe& operator=(const x11_probe&) = delete;

  bool reachable() const { return xcb_connection_has_error(connection_) == 0; }

 private:
  xcb_connection_t* connection_;
};

bool wayland_display_reachable() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (name == nullptr || name[0] == '\0') return false;
  std::string path = name;
  if (name[0] != '/') {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr) return false;
    path = std::string(runtime) + "/" + name;
  }
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int socket_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket_fd < 0) return false;
  const bool reachable =
      connect(socket_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(socket_fd);
  if (!reachable) return false;
  // Without Qt's Wayland plugin the display is of no use.
  const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QLatin1String("/platforms"));
  return !platforms.entryList({QStringLiteral("libqwayland*")}, QDir::Files).isEmpty();
}

// Qt keeps references to these for the life of the application. It sees the program's name
// and perhaps a platform choice, never the program's own arguments.
int qt_argc = 0;
char program_name[256];
char platform_option[] = "-platform";
char platform_name[16];
char* qt_argv[4];
QApplication* owned_application = nullptr;

bool break_pending() {
  return (SetSignal(0, 0) & SIGBREAKF_CTRL_C) != 0;
}

}  // namespace

bool open_qt_application() {
  if (QCoreApplication::instance() != nullptr)
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
  held_break_signals held;
  // A program told to stop opens no display.
  if (break_pending()) return false;
  std::snprintf(program_name, sizeof program_name, "%s", program_invocation_short_name);
  qt_argc = 0;
  qt_argv[qt_argc++] = program_name;
  std::unique_ptr<x11_probe> x11_connection;
  // A choice of X11 or Wayland alone is probed too: Qt would abort on it as well. Any other
  // choice (offscreen, a list to try in turn) is Qt's to make.
  const char* const chosen_text = std::getenv("QT_QPA_PLATFORM");
  const std::string chosen = chosen_text != nullptr ? chosen_text : "";
  const bool probe_x11 = chosen.empty() || chosen == "xcb";
  const bool probe_wayland = chosen.empty() || chosen == "wayland" || chosen == "wayland-egl";
  if (probe_x11 || probe_wayland) {
    bool x11 = false;
    if (probe_x11) {
      x11_connection = std::make_unique<x11_probe>();
      x11 = x11_connection->reachable();
    }
    const bool wayland = probe_wayland && wayland_display_reachable();
    if (!x11 && !wayland) {
      // A break that came during the probe is delivered first: then there is nothing to say.
      held.release();
      if (!break_pending())
        std::fprintf(stderr, "%s: no X11 or Wayland display to open a window on\n", program_name);
      return false;
    }
    // With only one of them reachable, Qt must not try the other.
    if (chosen.empty() && x11 != wayland) {
      std::snprintf(platform_name, sizeof platform_name, "%s", x11 ? "xcb" : "wayland");
      qt_argv[qt_argc++] = platform_option;
      qt_argv[qt_argc++] = platform_name;
    }
  }
  qt_argv[qt_argc] = nullptr;
  owned_application = new QApplication(qt_argc, qt_argv);
  // Qt has its own connection now; the probe's may go.
  x11_connection.reset();
  // The program's icon, a resource of the executable; without it, or without Qt's SVG icon
  // engine, the windows keep the window system's default icon.
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/glowpeek/glowpeek.svg")));
  return true;
}

void close_qt_application() {
  if (owned_application == nullptr) return;
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  delete owned_application;
  owned_application = nullptr;
}
