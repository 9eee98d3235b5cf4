// Buffered binary input for the picture readers, from an open file descriptor or from memory.
//
// The readers decode straight out of the buffer (next(), available(), consume()), so a row costs
// no call per byte or per pixel. A read error counts as the end of the file, and so does a stop
// request (stop_request.h), asked before each read of the descriptor and whenever a signal
// interrupts one: a reader blocked on a pipe or a terminal gives up at once, and interrupted()
// tells the two ends apart. Nothing here allocates: the buffer is part of the object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class byte_reader {
 public:
  static constexpr std::size_t capacity = std::size_t{1} << 17;

  // Reads the descriptor from its current position; the caller keeps it open and closes it.
  explicit byte_reader(int fd);
  // Reads size bytes held by the caller, which outlive the reader. The program reads files only;
  // this is how the fuzz targets and the reader tests feed their inputs without one.
  byte_reader(const std::uint8_t* bytes, std::size_t size);
  byte_reader(const byte_reader&) = delete;
  byte_reader& operator=(const byte_reader&) = delete;

  // The buffered bytes not consumed yet.
  const std::uint8_t* next() const { return next_; }
  std::size_t available() const { return static_cast<std::size_t>(end_ - next_); }
  void consume(std::size_t n) { next_ += n; }

  // Makes at least n bytes (n <= capacity) available; false when the file ends first, in which
  // case available() holds whatever was left.
  bool request(std::size_t n) { return available() >= n || refill(n); }

  // Copies up to n bytes into out; fewer only at the end of the file.
  std::size_t read(void* out, std::size_t n) {
    if (available() >= n) {
      std::memcpy(out, next_, n);
      next_ += n;
      return n;
    }
    return read_slow(static_cast<std::uint8_t*>(out), n);
  }

  // Skips up to n bytes; fewer only at the end of the file.
  void skip(std::size_t n);

  // Reads one text line as fgets does: at most size - 1 bytes, stopping after a newline, which
  // is kept, and a NUL after them. False when the file is already at its end.
  bool read_line(char* line, std::size_t size);

  // Moves to an absolute byte offset. Past the end the reader simply is at its end.
  void seek(std::uint64_t offset);

  // The offset of the next unconsumed byte from the start of the input (for a descriptor, from
  // the start of its file).
  std::uint64_t position() const { return end_offset_ - available(); }

  // How many bytes the input still holds from the next unconsumed one, where that is known
  // (memory, or a regular file as it is now); -1 for a pipe, a terminal or a device.
  std::int64_t bytes_left() const;

  // A stop request ended the input; what is buffered stays readable.
  bool interrupted() const { return interrupted_; }

 private:
  bool refill(std::size_t n);
  std::size_t read_slow(std::uint8_t* out, std::size_t n);

  int fd_ = -1;                           // -1 for a reader over memory
  bool at_end_ = false;                   // the descriptor gave no more bytes
  bool interrupted_ = false;              // ... because a stop was requested
  const std::uint8_t* memory_ = nullptr;  // the whole input, for a reader over memory
  std::size_t memory_size_ = 0;
  const std::uint8_t* next_ = nullptr;
  const std::uint8_t* end_ = nullptr;
  std::uint64_t end_offset_ = 0;  // file offset of end_
  std::uint8_t buffer_[capacity];
};
