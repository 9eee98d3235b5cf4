// exec.library over the process and Qt's event dispatcher.
//
// Unix signals reach the task through a self-pipe: the handler only writes one byte naming the
// break signal, and whoever waits reads the pipe and sets the bits. While a Qt application
// exists the pipe is watched by a socket notifier, so Wait can sleep in Qt's dispatcher (window
// events keep being delivered) and still wake up on Ctrl-C; without one, Wait polls the pipe.
//
// A Ctrl-C signal also has to end a blocking system call of the main thread (an open or read
// that waits for a FIFO's writer), which EINTR does only when the signal is delivered to the
// main thread while it is inside the call. It may reach another thread (Qt's, the workers'), or
// arrive just after the main thread last looked and just before it entered the call; so the
// handler also starts a timer that sends the main thread a signal of its own at once and then
// every few milliseconds, until the break has been read out of the pipe.
#include "platform/exec.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <utility>

#include "platform/break_signals.h"
#include "platform/cybergraphics.h"
#include "platform/mui_classes.h"
#include "platform/qt_application.h"

struct Library {
  const char* name;
  std::int32_t open_count;
};

struct Task {
  std::uint32_t received = 0;
  std::uint32_t allocated = 0xFFFFu;  // bits 0 to 15 belong to the system
};

namespace {

Library libraries[] = {
    {"exec.library", 0},          {"dos.library", 0}, {"intuition.library", 0},
    {"graphics.library", 0},      {"asl.library", 0}, {"muimaster.library", 0},
    {"cybergraphics.library", 0},
};

Library& muimaster_library = libraries[5];
Library& cybergraphics_library = libraries[6];

// Bytes written into the pipe by the signal handler.
constexpr char ctrl_c_byte = 'C';
constexpr char ctrl_f_byte = 'F';

// Time between two nudges of the main thread while a Ctrl-C break waits in the pipe.
constexpr long nudge_interval_ns = 20'000'000;

// Set up before any constructor runs (start_break_signals), so all of it is constant-initialised.
constinit Task the_task;
constinit int break_pipe[2] = {-1, -1};
constinit bool breaks_started = false;
constinit bool nudge_ready = false;
// Set by the handler and by every drain that finds a Ctrl-C byte, cleared with the task's bit.
constinit std::atomic<bool> break_arrived{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the handler sets it");
timer_t nudge_timer;
constinit int nudge_signal = 0;
QPointer<QSocketNotifier> break_notifier;

void on_break_signal(int) {
  const int saved_errno = errno;
  break_arrived.store(true, std::memory_order_relaxed);
  if (nudge_ready) {
    // The first nudge at once (a zero value would disarm the timer), then one per interval.
    const itimerspec nudges = {{0, nudge_interval_ns}, {0, 1}};
    timer_settime(nudge_timer, 0, &nudges, nullptr);
  }
  // A full pipe already holds enough wake-ups; the byte may be dropped.
  [[maybe_unused]] ssize_t written = write(break_pipe[1], &ctrl_c_byte, 1);
  errno = saved_errno;
}

void on_wake_signal(int) {
  const int saved_errno = errno;
  [[maybe_unused]] ssize_t written = write(break_pipe[1], &ctrl_f_byte, 1);
  errno = saved_errno;
}

// Only there to interrupt a system call of the main thread.
void on_nudge(int) {}

void stop_nudging() {
  if (!nudge_ready) return;
  const itimerspec disarmed = {};
  timer_settime(nudge_timer, 0, &disarmed, nullptr);
}

// The timer of the nudges, which always signals the main thread (the caller).
void make_nudge_timer(int signal_number) {
  sigevent event = {};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = signal_number;
  event._sigev_un._tid = gettid();
  nudge_ready = timer_create(CLOCK_MONOTONIC, &event, &nudge_timer) == 0;
}

void handle(int signal_number, void (*handler)(int), int flags) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signal_number, &action, nullptr);
}

// An ignored SIGHUP (nohup) stays ignored.
bool inherited_as_ignored(int signal_number) {
  struct sigaction current = {};
  return sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

Task& task() {
  start_break_signals();
  return the_task;
}

// Turns the bytes waiting in the pipe into break signals.
void drain_break_pipe() {
  char bytes[64];
  for (;;) {
    const ssize_t count = read(break_pipe[0], bytes, sizeof bytes);
    if (count <= 0) return;
    for (ssize_t i = 0; i < count; ++i) {
      if (bytes[i] == ctrl_f_byte) {
        the_task.received |= SIGBREAKF_CTRL_F;
      } else {
        // From here on the bit itself tells every later look that a break is pending.
        the_task.received |= SIGBREAKF_CTRL_C;
        break_arrived.store(true, std::memory_order_relaxed);
        stop_nudging();
      }
    }
  }
}

// Watches the pipe from Qt's dispatcher; the notifier lives as long as the application.
void watch_break_pipe() {
  if (break_notifier || break_pipe[0] < 0) return;
  break_notifier =
      new QSocketNotifier(break_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(break_notifier.data(), &QSocketNotifier::activated, [] { drain_break_pipe(); });
}

// One sleep until something happens: an event for Qt to dispatch, or a byte in the pipe.
void sleep_once() {
  if (QCoreApplication::instance() != nullptr) {
    watch_break_pipe();
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    // A hand-written loop never leaves a nested event loop, so deferred deletions would
    // otherwise wait forever.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  } else if (break_pipe[0] >= 0) {
    pollfd watched = {break_pipe[0], POLLIN, 0};
    poll(&watched, 1, -1);
  } else {
    pause();
  }
  drain_break_pipe();
}

}  // namespace

void start_break_signals() {
  if (breaks_started) return;
  breaks_started = true;
  if (pipe2(break_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  // SIGRTMIN is glibc's first real-time signal left to programs; nothing else here uses it.
  nudge_signal = SIGRTMIN;
  handle(nudge_signal, on_nudge, 0);
  make_nudge_timer(nudge_signal);
  // Without SA_RESTART, so that a blocking call returns EINTR and its caller can look.
  handle(SIGINT, on_break_signal, 0);
  handle(SIGTERM, on_break_signal, 0);
  if (!inherited_as_ignored(SIGHUP)) handle(SIGHUP, on_break_signal, 0);
  // Ctrl-F only wakes a Wait; nothing is to be interrupted by it.
  handle(SIGUSR1, on_wake_signal, SA_RESTART);
  handle(SIGPIPE, SIG_IGN, 0);
  handle(SIGXFSZ, SIG_IGN, 0);
}

bool break_signal_arrived() {
  return break_arrived.load(std::memory_order_relaxed);
}

held_break_signals::held_break_signals() {
  start_break_signals();
  sigset_t held;
  sigemptyset(&held);
  for (int number : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) sigaddset(&held, number);
  if (nudge_signal != 0) sigaddset(&held, nudge_signal);
  held_ = pthread_sigmask(SIG_BLOCK, &held, &previous_) == 0;
}

void held_break_signals::release() {
  if (!held_) return;
  held_ = false;
  // A signal that came meanwhile runs its handler before this returns.
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void watch_for_break(QObject* context, std::function<void()> action) {
  task();
  if (QCoreApplication::instance() == nullptr) return;
  watch_break_pipe();
  if (!break_notifier) return;
  QObject::connect(break_notifier.data(), &QSocketNotifier::activated, context,
                   [action = std::move(action)] {
                     drain_break_pipe();
                     if ((the_task.received & SIGBREAKF_CTRL_C) != 0) action();
                   });
}

Library* OpenLibrary(const char* name, std::uint32_t) {
  task();
  if (name == nullptr) return nullptr;
  auto found = std::find_if(std::begin(libraries), std::end(libraries),
                            [name](const Library& l) { return std::strcmp(l.name, name) == 0; });
  if (found == std::end(libraries)) return nullptr;
  if (found == &muimaster_library && found->open_count == 0 && !open_qt_application())
    return nullptr;
  ++found->open_count;
  return found;
}

void CloseLibrary(Library* library) {
  if (library == nullptr || library->open_count == 0) return;
  --library->open_count;
  if (library == &muimaster_library && library->open_count == 0) {
    mui::free_public_classes();
    delete break_notifier.data();
    close_qt_application();
  }
  if (library == &cybergraphics_library && library->open_count == 0) release_scaled_image();
}

void* AllocVec(std::size_t byte_size, std::uint32_t requirements) {
  if (byte_size == 0) return nullptr;
  void* memory = std::malloc(byte_size);
  // Written, not only calloc'd: calloc leaves a large block as untouched pages, which a first
  // read maps to the kernel's shared zero page, and the first writes (a render step on many
  // threads) then fault page by page against each other.
  if (memory != nullptr && (requirements & MEMF_CLEAR) != 0) std::memset(memory, 0, byte_size);
  return memory;
}

void FreeVec(void* memory) {
  std::free(memory);
}

void end_process_now(int status) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  (void)status;
#else
  std::fflush(nullptr);
  _exit(status);
#endif
}

Task* FindTask(const char* name) {
  return name == nullptr ? &task() : nullptr;
}

std::int32_t AllocSignal(std::int32_t signal_number) {
  Task& t = task();
  if (signal_number < -1 || signal_number > 31) return -1;
  std::int32_t bit = signal_number;
  if (bit == -1) {
    for (bit = 16; bit < 32 && (t.allocated & (1u << bit)) != 0; ++bit) {
    }
    if (bit == 32) return -1;
  } else if ((t.allocated & (1u << bit)) != 0) {
    return -1;
  }
  t.allocated |= 1u << bit;
  t.received &= ~(1u << bit);
  return bit;
}

void FreeSignal(std::int32_t signal_number) {
  if (signal_number < 16 || signal_number > 31) return;
  task().allocated &= ~(1u << signal_number);
}

std::uint32_t SetSignal(std::uint32_t new_signals, std::uint32_t signal_set) {
  Task& t = task();
  drain_break_pipe();
  const std::uint32_t before = t.received;
  t.received = (before & ~signal_set) | (new_signals & signal_set);
  if ((signal_set & ~t.received & SIGBREAKF_CTRL_C) != 0)
    break_arrived.store(false, std::memory_order_relaxed);
  return before;
}

void Signal(Task* target, std::uint32_t signal_bits) {
  if (target == nullptr) return;
  target->received |= signal_bits;
}

std::uint32_t Wait(std::uint32_t signal_set) {
  Task& t = task();
  drain_break_pipe();
  while ((t.received & signal_set) == 0) sleep_once();
  const std::uint32_t got = t.received & signal_set;
  t.received &= ~got;
  if ((got & SIGBREAKF_CTRL_C) != 0) break_arrived.store(false, std::memory_order_relaxed);
  return got;
}

MsgPort* CreateMsgPort() {
  const std::int32_t bit = AllocSignal(-1);
  if (bit < 0) return nullptr;
  auto* port = new MsgPort;
  port->mp_SigBit = bit;
  port->mp_SigTask = FindTask(nullptr);
  return port;
}

void DeleteMsgPort(MsgPort* port) {
  if (port == nullptr) return;
  FreeSignal(port->mp_SigBit);
  delete port;
}

void PutMsg(MsgPort* port, Message* message) {
  port->queued.push_back(message);
  Signal(port->mp_SigTask, 1u << port->mp_SigBit);
}

Message* GetMsg(MsgPort* port) {
  if (port->queued.empty()) return nullptr;
  Message* message = port->queued.front();
  port->queued.pop_front();
  return message;
}

void ReplyMsg(Message* message) {
  if (message != nullptr && message->mn_ReplyPort != nullptr)
    PutMsg(message->mn_ReplyPort, message);
}
