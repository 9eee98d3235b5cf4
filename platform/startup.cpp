// The process's entry: the start-up code around the program's main routine. It takes over the
// break signals before anything else runs, opens the libraries that every program of the
// platform gets, hands the shell's arguments on unchanged and closes the libraries again after
// the main routine returns.
#include "platform/break_signals.h"
#include "platform/exec.h"

// The program's main routine, called like a C runtime calls a program's main.
extern int main_routine(int argc, char** argv);

namespace {

// The status of a program whose start-up code failed.
constexpr int startup_failure = 20;

// The dynamic loader runs the executable's pre-initialisation functions before the constructors
// of any library (Qt's among them) and of the program, so that a Ctrl-C sent while they run is
// already a break signal instead of ending the process. Only the loader's own mapping of the
// libraries comes before it.
void take_over_break_signals(int, char**, char**) {
  start_break_signals();
}

using preinit_function = void (*)(int, char**, char**);
[[gnu::section(".preinit_array"), gnu::used]] const preinit_function early_break_signals =
    take_over_break_signals;

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// LeakSanitizer's defaults in a sanitizer build, before LSAN_OPTIONS. The leak suppressions
// (tests/lsan.supp) name single functions of the libraries that leak, which are built without
// frame pointers: only the slow unwinder records a stack through them deep enough to show the
// function's name.
extern "C" const char* __lsan_default_options() {
  return "fast_unwind_on_malloc=0";
}
#endif

int main(int argc, char** argv) {
  start_break_signals();
  Library* intuition = OpenLibrary("intuition.library", 0);
  if (intuition == nullptr) return startup_failure;
  Library* graphics = OpenLibrary("graphics.library", 0);
  if (graphics == nullptr) {
    CloseLibrary(intuition);
    return startup_failure;
  }
  Library* asl = OpenLibrary("asl.library", 0);
  if (asl == nullptr) {
    CloseLibrary(graphics);
    CloseLibrary(intuition);
    return startup_failure;
  }
  const int status = main_routine(argc, argv);
  CloseLibrary(asl);
  CloseLibrary(graphics);
  CloseLibrary(intuition);
  return status;
}
