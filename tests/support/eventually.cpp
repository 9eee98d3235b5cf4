// Polling on the steady clock, so that a change of the wall clock moves no deadline.
#include "tests/support/eventually.h"

#include <thread>

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit,
                std::chrono::milliseconds step) {
  using clock_type = std::chrono::steady_clock;
  for (const auto deadline = clock_type::now() + limit; clock_type::now() < deadline;
       std::this_thread::sleep_for(step))
    if (done()) return true;
  // A last look: the wait that crossed the deadline may have been the one that was needed.
  return done();
}
