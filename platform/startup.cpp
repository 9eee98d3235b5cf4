// The process's entry: the start-up code around the program's main routine. It opens the
// libraries that every program of the platform gets, hands the shell's arguments on unchanged
// and closes the libraries again after the main routine returns.
#include "platform/exec.h"

// The program's main routine, called like a C runtime calls a program's main.
extern int main_routine(int argc, char** argv);

namespace {

// The status of a program whose start-up code failed.
constexpr int startup_failure = 20;

}  // namespace

int main(int argc, char** argv) {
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
