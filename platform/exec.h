// exec.library: libraries, memory, the task's signals and message ports.
//
// The process is the one task. Its signal bits are set by message ports (a message arrived)
// and by the break signals, which arrive from the shell as Unix signals: SIGINT, SIGTERM and
// SIGHUP deliver Ctrl-C, SIGUSR1 delivers Ctrl-F (break_signals.h). Wait sleeps in Qt's event
// dispatcher while a Qt application exists, so that window events keep flowing while the task
// waits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

inline constexpr std::int32_t TRUE = 1;
inline constexpr std::int32_t FALSE = 0;

// An open library. Every successful OpenLibrary is paired with one CloseLibrary.
struct Library;

// Opens one of "exec.library", "dos.library", "intuition.library", "graphics.library",
// "asl.library", "muimaster.library" and "cybergraphics.library" (any version). Null for any
// other name, and for "muimaster.library" when no window system can be reached: opening it
// creates the Qt application, which needs an X11 or Wayland display (or QT_QPA_PLATFORM).
Library* OpenLibrary(const char* name, std::uint32_t version);
// Null is allowed. Closing the last opening of "muimaster.library" destroys the Qt application
// that its opening created.
void CloseLibrary(Library* library);

// Requirements of AllocVec.
inline constexpr std::uint32_t MEMF_ANY = 0;
inline constexpr std::uint32_t MEMF_PUBLIC = 1u << 0;
inline constexpr std::uint32_t MEMF_CLEAR = 1u << 16;

// byte_size bytes, zero-filled with MEMF_CLEAR; null for 0 bytes or when memory runs out.
void* AllocVec(std::size_t byte_size, std::uint32_t requirements);
// Null is allowed.
void FreeVec(void* memory);

// Our own, beyond the platform's calls: ends the process at once with status, once its standard
// output and error are flushed, without the rest of its teardown: what the libraries and the
// static objects would give back one by one (Qt's connection and widgets, the worker threads, a
// picture of hundreds of megabytes), the process's end gives back at once. Everything that must
// outlive the process (a saved file, the windows' kept places) is written before this is called.
// In the sanitizer builds it returns instead, so that the whole teardown runs and the leak check
// sees it.
void end_process_now(int status);

// The break signals; bits 16 to 31 are free for AllocSignal.
inline constexpr std::uint32_t SIGBREAKF_CTRL_C = 1u << 12;
inline constexpr std::uint32_t SIGBREAKF_CTRL_D = 1u << 13;
inline constexpr std::uint32_t SIGBREAKF_CTRL_E = 1u << 14;
inline constexpr std::uint32_t SIGBREAKF_CTRL_F = 1u << 15;

struct Task;
// The running task for a null name; null for any other name.
Task* FindTask(const char* name);

// Reserves signal bit signal_number, or any free bit for -1; the bit number, -1 when taken.
std::int32_t AllocSignal(std::int32_t signal_number);
void FreeSignal(std::int32_t signal_number);
// Sets the bits of signal_set to those of new_signals; returns the signals received before.
std::uint32_t SetSignal(std::uint32_t new_signals, std::uint32_t signal_set);
// Sets signals in the task; a Wait for any of them returns.
void Signal(Task* task, std::uint32_t signal_bits);
// Sleeps until at least one signal of signal_set has been received; returns the received
// signals of signal_set and clears them. Signals outside signal_set stay pending.
std::uint32_t Wait(std::uint32_t signal_set);

struct MsgPort;
struct Message {
  MsgPort* mn_ReplyPort = nullptr;
};
// A port signals its task's bit mp_SigBit whenever a message is put on it.
struct MsgPort {
  std::int32_t mp_SigBit = -1;
  Task* mp_SigTask = nullptr;
  std::deque<Message*> queued;
};

// A port with a freshly allocated signal bit; null when no bit is free.
MsgPort* CreateMsgPort();
// Null is allowed. Messages still queued stay with their senders.
void DeleteMsgPort(MsgPort* port);
void PutMsg(MsgPort* port, Message* message);
// The oldest message of the port, or null.
Message* GetMsg(MsgPort* port);
// Puts the message on its reply port, if it has one.
void ReplyMsg(Message* message);
