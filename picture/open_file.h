// A file opened for reading, closed again when the object goes, on every way out.
#pragma once

#include <fcntl.h>
#include <unistd.h>

class open_file {
 public:
  explicit open_file(const char* file_name) : fd_(::open(file_name, O_RDONLY | O_CLOEXEC)) {}
  ~open_file() {
    if (fd_ >= 0) ::close(fd_);
  }
  open_file(const open_file&) = delete;
  open_file& operator=(const open_file&) = delete;

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }

 private:
  int fd_;
};
