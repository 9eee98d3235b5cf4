// Buffered binary input: refilling, line reading and seeking.
#include "picture/byte_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "picture/stop_request.h"

byte_reader::byte_reader(int fd) : fd_(fd), next_(buffer_), end_(buffer_) {
  off_t position = lseek(fd, 0, SEEK_CUR);
  end_offset_ = position < 0 ? 0 : static_cast<std::uint64_t>(position);
}

byte_reader::byte_reader(const std::uint8_t* bytes, std::size_t size)
    : memory_(bytes), memory_size_(size), next_(bytes), end_(bytes + size), end_offset_(size) {}

bool byte_reader::refill(std::size_t n) {
  if (fd_ < 0) return false;
  // Keep the unread rest at the front and fill up behind it.
  std::size_t rest = available();
  if (next_ != buffer_) std::memmove(buffer_, next_, rest);
  next_ = buffer_;
  end_ = buffer_ + rest;
  while (!at_end_ && available() < n) {
    // Asked before the read too, so that a long load of a regular file, which no signal
    // interrupts, still ends within one buffer of a break.
    if (stop_requested()) {
      interrupted_ = at_end_ = true;
      break;
    }
    ssize_t got = ::read(fd_, buffer_ + available(), capacity - available());
    // An interrupted read goes round again, asking for a stop first.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      at_end_ = true;
      break;
    }
    end_ += got;
    end_offset_ += static_cast<std::uint64_t>(got);
  }
  return available() >= n;
}

std::size_t byte_reader::read_slow(std::uint8_t* out, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    if (available() == 0 && !refill(1)) break;
    std::size_t take = std::min(available(), n - done);
    std::memcpy(out + done, next_, take);
    next_ += take;
    done += take;
  }
  return done;
}

void byte_reader::skip(std::size_t n) {
  while (n > 0) {
    if (available() == 0 && !refill(1)) return;
    std::size_t take = std::min(available(), n);
    next_ += take;
    n -= take;
  }
}

bool byte_reader::read_line(char* line, std::size_t size) {
  if (size == 0) return false;
  std::size_t limit = size - 1;
  request(limit);
  std::size_t n = std::min(limit, available());
  if (n == 0 && available() == 0) return false;
  if (const void* newline = std::memchr(next_, '\n', n)) {
    n = static_cast<std::size_t>(static_cast<const std::uint8_t*>(newline) - next_) + 1;
  }
  std::memcpy(line, next_, n);
  line[n] = '\0';
  next_ += n;
  return true;
}

void byte_reader::seek(std::uint64_t offset) {
  if (fd_ < 0) {
    next_ = memory_ + std::min<std::uint64_t>(offset, memory_size_);
    return;
  }
  // A target inside the buffer needs no system call.
  std::uint64_t buffered = static_cast<std::uint64_t>(end_ - buffer_);
  if (offset <= end_offset_ && end_offset_ - offset <= buffered) {
    next_ = end_ - (end_offset_ - offset);
    return;
  }
  next_ = end_ = buffer_;
  end_offset_ = offset;
  at_end_ = offset > static_cast<std::uint64_t>(INT64_MAX) ||
            lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0;
}

std::int64_t byte_reader::bytes_left() const {
  const std::uint64_t at = position();
  std::uint64_t size = memory_size_;
  if (fd_ >= 0) {
    struct stat status;
    if (fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) return -1;
    size = static_cast<std::uint64_t>(status.st_size);
  }
  return size > at ? static_cast<std::int64_t>(size - at) : 0;
}
