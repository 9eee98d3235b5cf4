// Which file is watched for rewrites, and the signal bit that a finished rewrite sets.
#include "ui/file_watch.h"

#include <sys/stat.h>

#include <string>

#include "view/viewed_picture.h"
#include "platform/exec.h"
#include "platform/file_change_watch.h"

namespace {

std::int32_t signal_bit = -1;
bool watching = false;

// /dev/stdin and the descriptors of /dev/fd and /proc name what the program was given once,
// even when it is a regular file behind them.
bool names_a_stream(const std::string& name) {
  return name.starts_with("/dev/") || name.starts_with("/proc/");
}

}  // namespace

void watch_shown_picture() {
  stop_watching_shown_picture();
  struct stat status;
  if (picture_file_name.empty() || names_a_stream(picture_file_name) ||
      stat(picture_file_name.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
    return;
  if (signal_bit < 0) signal_bit = AllocSignal(-1);
  if (signal_bit < 0) return;
  watching = watch_file_changes(picture_file_name.c_str(), 1u << signal_bit, rewrite_quiet_ms);
}

std::uint32_t rewrite_signal() {
  return watching ? 1u << signal_bit : 0;
}

void stop_watching_shown_picture() {
  stop_watching_file_changes();
  watching = false;
}
