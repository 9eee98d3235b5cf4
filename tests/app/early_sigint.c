/* Preloaded into the program by a whole-program test (LD_PRELOAD). Its constructor runs before
   the program's main and before the program's own constructors, and sends the process a SIGINT
   then: only handlers installed by the program's pre-initialisation can take it; without them
   the default action ends the process. */
#include <signal.h>

__attribute__((constructor)) static void sigint_before_main(void) {
  raise(SIGINT);
}
