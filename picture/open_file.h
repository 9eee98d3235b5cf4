// A file opened for reading, closed again when the object goes, on every way out.
//
// Opening a FIFO blocks until a writer comes. A signal interrupts the wait (the break signals
// are handled without SA_RESTART); the open is then repeated unless a stop was requested
// (stop_request.h), in which case the file stays closed and interrupted() says why.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "picture/stop_request.h"

class open_file {
 public:
  explicit open_file(const char* file_name) {
    while ((fd_ = ::open(file_name, O_RDONLY | O_CLOEXEC)) < 0 && errno == EINTR) {
      if (stop_requested()) {
        interrupted_ = true;
        return;
      }
    }
    if (fd_ < 0) error_ = errno;
  }
  ~open_file() {
    if (fd_ >= 0) ::close(fd_);
  }
  open_file(const open_file&) = delete;
  open_file& operator=(const open_file&) = delete;

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // The open was given up for a stop request.
  bool interrupted() const { return interrupted_; }
  // The errno of a failed open; 0 when the file is open or the open was interrupted.
  int error() const { return error_; }

 private:
  int fd_ = -1;
  bool interrupted_ = false;
  int error_ = 0;
};
