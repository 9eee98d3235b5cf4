// The rewrite watch on inotify, its descriptor read from Qt's dispatcher through a socket
// notifier and the quiet period a single-shot timer that every change starts again.
#include "platform/file_change_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include "platform/exec.h"

namespace {

// The changes that can leave a new picture under the name: its bytes written, the writer done
// with it, a file renamed onto it.
constexpr std::uint32_t watched_events = IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO;

struct file_watch {
  int fd = -1;
  std::string name;
  std::uint32_t signal_bits = 0;
  std::unique_ptr<QSocketNotifier> notifier;
  std::unique_ptr<QTimer> quiet;

  ~file_watch() {
    // The notifier goes before the descriptor it watches.
    notifier.reset();
    quiet.reset();
    if (fd >= 0) close(fd);
  }
};

std::unique_ptr<file_watch> current;

// Reads every event waiting; whether one of them is a change of the watched name.
bool changed(file_watch& watch) {
  bool seen = false;
  alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
  for (;;) {
    const ssize_t count = read(watch.fd, buffer, sizeof buffer);
    if (count <= 0) return seen;
    for (ssize_t at = 0; at < count;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // Events lost to a full queue may have held a change of the name.
      if ((event->mask & IN_Q_OVERFLOW) != 0) seen = true;
      // The name is padded with NULs up to len.
      if ((event->mask & watched_events) != 0 && event->len > 0 &&
          std::strncmp(event->name, watch.name.c_str(), event->len) == 0 &&
          watch.name.size() < event->len)
        seen = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

}  // namespace

bool watch_file_changes(const char* path, std::uint32_t signal_bits, int quiet_ms) {
  stop_watching_file_changes();
  if (QCoreApplication::instance() == nullptr || path == nullptr) return false;
  const std::string whole = path;
  const std::size_t slash = whole.find_last_of('/');
  const std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : whole.substr(0, slash));
  auto watch = std::make_unique<file_watch>();
  watch->name = slash == std::string::npos ? whole : whole.substr(slash + 1);
  watch->signal_bits = signal_bits;
  if (watch->name.empty()) return false;
  watch->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch->fd < 0) return false;
  if (inotify_add_watch(watch->fd, folder.c_str(), watched_events | IN_ONLYDIR) < 0) return false;

  watch->quiet = std::make_unique<QTimer>();
  watch->quiet->setSingleShot(true);
  watch->quiet->setInterval(quiet_ms);
  watch->quiet->setTimerType(Qt::PreciseTimer);
  QObject::connect(watch->quiet.get(), &QTimer::timeout,
                   [bits = signal_bits] { Signal(FindTask(nullptr), bits); });
  watch->notifier = std::make_unique<QSocketNotifier>(watch->fd, QSocketNotifier::Read);
  file_watch* const watched = watch.get();
  QObject::connect(watch->notifier.get(), &QSocketNotifier::activated, [watched] {
    // Each change starts the quiet period again.
    if (changed(*watched)) watched->quiet->start();
  });
  current = std::move(watch);
  return true;
}

void stop_watching_file_changes() {
  if (current) SetSignal(0, current->signal_bits);
  current.reset();
}
