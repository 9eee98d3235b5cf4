// PNG export through libpng: 8-bit truecolour, no interlacing, libpng's
// default compression and filters, and no chunk besides IHDR, IDAT and IEND.
//
// Where a plain writer opens and truncates the target first, this one builds
// the file in a temporary file in the target's folder and renames it over the
// target only after png_write_end and a successful close. A libpng error, a
// full disk or a stop request therefore never leaves a partial PNG in place of
// an earlier file. Every failure comes back with its reason (errno's text, or
// libpng's own message) instead of libpng printing it.
#include "picture/png_writer.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "picture/file_replacement.h"
#include "picture/stop_request.h"

namespace {

struct file_closer {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

// The write structure and its info structure, destroyed together.
struct png_write_handles {
  png_structp png = nullptr;
  png_infop info = nullptr;

  png_write_handles() = default;
  png_write_handles(const png_write_handles&) = delete;
  png_write_handles& operator=(const png_write_handles&) = delete;
  ~png_write_handles() {
    if (png != nullptr) png_destroy_write_struct(&png, &info);
  }
};

// The temporary file, removed on every way out unless it was renamed into
// place (then path is cleared).
struct temporary_file {
  std::string path;

  temporary_file() = default;
  temporary_file(const temporary_file&) = delete;
  temporary_file& operator=(const temporary_file&) = delete;
  ~temporary_file() {
    if (!path.empty()) std::remove(path.c_str());
  }
};

// What went wrong while libpng ran: the errno of a failed write, else libpng's
// own message. Reached through the write structure's error pointer.
struct encode_failure {
  int error_number = 0;
  std::string message;
  bool interrupted = false;  // a stop request came between two rows
};

[[noreturn]] void record_error(png_structp png, png_const_charp message) {
  auto* failure = static_cast<encode_failure*>(png_get_error_ptr(png));
  if (failure->message.empty()) failure->message = message;
  png_longjmp(png, 1);
}

void ignore_warning(png_structp, png_const_charp) {}

// The stream's own writes, so that a short write keeps its errno (a full disk,
// a file-size limit) for the reason.
void write_data(png_structp png, png_bytep data, png_size_t length) {
  auto* file = static_cast<std::FILE*>(png_get_io_ptr(png));
  errno = 0;
  if (std::fwrite(data, 1, length, file) != length) {
    auto* failure = static_cast<encode_failure*>(png_get_error_ptr(png));
    if (failure->error_number == 0) failure->error_number = errno != 0 ? errno : EIO;
    png_error(png, "Write Error");
  }
}

void flush_data(png_structp png) {
  auto* file = static_cast<std::FILE*>(png_get_io_ptr(png));
  errno = 0;
  if (std::fflush(file) != 0) {
    auto* failure = static_cast<encode_failure*>(png_get_error_ptr(png));
    if (failure->error_number == 0) failure->error_number = errno != 0 ? errno : EIO;
    png_error(png, "Write Error");
  }
}

// The reason for a failure that errno describes; stored only when the caller
// asked for one.
bool fail(std::string* reason, int error_number) {
  if (reason != nullptr) *reason = std::strerror(error_number);
  return false;
}

bool fail(std::string* reason, const char* text) {
  if (reason != nullptr) *reason = text;
  return false;
}

constexpr char interrupted_reason[] = "interrupted";

bool fail_interrupted(std::string* reason, bool* interrupted) {
  if (interrupted != nullptr) *interrupted = true;
  return fail(reason, interrupted_reason);
}

// Copies one row of argb pixels into PNG order: red, green, blue and, with
// alpha, the alpha byte after them.
template <bool with_alpha>
void fill_row(const unsigned char* source, std::int32_t width, png_bytep row) {
  for (std::int32_t x = 0; x < width; ++x, source += 4) {
    *row++ = source[1];
    *row++ = source[2];
    *row++ = source[3];
    if constexpr (with_alpha) *row++ = source[0];
  }
}

// Everything from png_init_io to png_write_end. It sits in a function of its
// own so that the longjmp of libpng's error handling crosses no object with a
// destructor: this frame holds plain values only, and the owners in the caller
// are not touched by the jump. False when libpng reported an error or a stop
// was requested (failure->interrupted).
bool encode(png_structp png, png_infop info, std::FILE* file, const argb_image& image,
            png_bytep row, bool with_alpha, encode_failure* failure) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;

  png_set_write_fn(png, file, write_data, flush_data);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8,
               with_alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);

  // Rows top to bottom, the pixel layout chosen once for the whole image.
  const auto fill = with_alpha ? fill_row<true> : fill_row<false>;
  const auto* source = reinterpret_cast<const unsigned char*>(image.pixels);
  const std::size_t source_row_bytes = static_cast<std::size_t>(image.width) * 4;
  for (std::int32_t y = 0; y < image.height; ++y) {
    if (stop_requested()) {
      failure->interrupted = true;
      return false;
    }
    fill(source + static_cast<std::size_t>(y) * source_row_bytes, image.width, row);
    png_write_row(png, row);
  }

  png_write_end(png, info);
  return true;
}

}  // namespace

bool write_png(const argb_image& image, const char* file_name, bool with_alpha, std::string* reason,
               bool* interrupted) {
  if (interrupted != nullptr) *interrupted = false;
  // libpng refuses such sizes too; refusing them here keeps the row size in range.
  if (image.width < 0 || image.height < 0) return fail(reason, EINVAL);
  if (stop_requested()) return fail_interrupted(reason, interrupted);

  // The row buffer, zero-filled.
  const std::size_t row_bytes = static_cast<std::size_t>(image.width) * 4;
  const std::unique_ptr<png_byte[]> row(new (std::nothrow) png_byte[row_bytes]());
  if (!row) return fail(reason, ENOMEM);

  // Only a regular file (or nothing yet) is replaced; a folder or a device is left alone.
  const std::string destination = replacement_destination(file_name);
  if (destination.empty()) return fail(reason, errno);
  struct stat existing;
  const bool exists = stat(destination.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) return fail(reason, EISDIR);
  if (exists && !S_ISREG(existing.st_mode)) return fail(reason, "not a regular file");
  // A file the user may not write stays as it is, as a truncating open would
  // have failed on it; the rename alone would replace it.
  if (exists && access(destination.c_str(), W_OK) != 0) return fail(reason, errno);

  // The temporary file, in the destination's folder so that the rename stays
  // on one file system.
  const std::size_t slash = destination.rfind('/');
  temporary_file temporary;
  temporary.path = (slash == std::string::npos ? std::string() : destination.substr(0, slash + 1)) +
                   ".glowpeek-XXXXXX";
  const int descriptor = mkstemp(temporary.path.data());
  if (descriptor < 0) {
    const int error_number = errno;
    temporary.path.clear();
    return fail(reason, error_number);
  }
  // A mode that cannot be set only leaves the file private to its owner.
  (void)fchmod(descriptor, replacement_mode(exists ? &existing : nullptr));
  file_ptr file(fdopen(descriptor, "wb"));
  if (!file) {
    const int error_number = errno;
    close(descriptor);
    return fail(reason, error_number);
  }

  // The libpng structures, with the library's own version text; errors and
  // warnings come to us instead of the error output.
  encode_failure failure;
  png_write_handles handles;
  handles.png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, record_error, ignore_warning);
  if (handles.png == nullptr) return fail(reason, ENOMEM);
  handles.info = png_create_info_struct(handles.png);
  if (handles.info == nullptr) return fail(reason, ENOMEM);

  if (!encode(handles.png, handles.info, file.get(), image, row.get(), with_alpha, &failure)) {
    // A write that a signal cut short counts as interrupted when the signal was a stop request.
    if (failure.interrupted || (failure.error_number == EINTR && stop_requested()))
      return fail_interrupted(reason, interrupted);
    if (failure.error_number != 0) return fail(reason, failure.error_number);
    return fail(reason, failure.message.c_str());
  }

  // Buffered bytes can still fail to reach the disk: only a file that was
  // flushed, synced and closed without error replaces the target.
  if (std::fflush(file.get()) != 0 || fsync(fileno(file.get())) != 0) return fail(reason, errno);
  if (std::fclose(file.release()) != 0) return fail(reason, errno);
  // The last moment at which a stop still leaves the old file as it was.
  if (stop_requested()) return fail_interrupted(reason, interrupted);
  if (std::rename(temporary.path.c_str(), destination.c_str()) != 0) return fail(reason, errno);
  temporary.path.clear();
  return true;
}
