// The installed stop question.
#include "picture/stop_request.h"

namespace {

stop_question installed_question = nullptr;

}  // namespace

void set_stop_question(stop_question question) {
  installed_question = question;
}

bool stop_requested() {
  // Null is tested first, as calling it would be undefined; each call asks afresh, nothing is
  // cached.
  return installed_question != nullptr && installed_question();
}
