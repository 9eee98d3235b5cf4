// The temporary file behind a safe replacement: made with mkstemp in the target's own folder (so
// that the rename stays on one file system), given the mode that truncating or creating the
// target would have left, and renamed over the target only after a successful sync and close.
#include "picture/file_replacement.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "picture/stop_request.h"

namespace {

struct free_deleter {
  void operator()(char* text) const { std::free(text); }
};

bool fail(std::string& reason, int error_number) {
  reason = std::strerror(error_number);
  return false;
}

}  // namespace

std::string replacement_destination(const char* name) {
  struct stat link_status;
  if (lstat(name, &link_status) != 0 || !S_ISLNK(link_status.st_mode)) return name;
  const std::unique_ptr<char, free_deleter> resolved(realpath(name, nullptr));
  return resolved ? std::string(resolved.get()) : std::string();
}

mode_t replacement_mode(const struct stat* existing) {
  if (existing != nullptr) return existing->st_mode & 0777;
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

file_replacement::~file_replacement() {
  if (file_ != nullptr) std::fclose(file_);
  if (!temporary_.empty()) std::remove(temporary_.c_str());
}

bool file_replacement::open(const char* target, std::string& reason) {
  destination_ = replacement_destination(target);
  if (destination_.empty()) return fail(reason, errno);
  struct stat existing;
  const bool exists = stat(destination_.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) return fail(reason, EISDIR);
  if (exists && !S_ISREG(existing.st_mode)) {
    reason = "not a regular file";
    return false;
  }
  if (exists && access(destination_.c_str(), W_OK) != 0) return fail(reason, errno);

  const std::size_t slash = destination_.rfind('/');
  std::string path = (slash == std::string::npos ? std::string() : destination_.substr(0, slash + 1)) +
                     ".glowpeek-XXXXXX";
  const int descriptor = mkstemp(path.data());
  if (descriptor < 0) return fail(reason, errno);
  temporary_ = path;
  (void)fchmod(descriptor, replacement_mode(exists ? &existing : nullptr));
  file_ = fdopen(descriptor, "wb");
  if (file_ == nullptr) {
    const int error_number = errno;
    close(descriptor);
    return fail(reason, error_number);
  }
  return true;
}

bool file_replacement::close_stream(std::string& reason) {
  std::FILE* file = file_;
  file_ = nullptr;
  if (file != nullptr && std::fclose(file) != 0) return fail(reason, errno);
  return true;
}

bool file_replacement::commit(std::string& reason) {
  if (file_ == nullptr) {
    reason = "nothing was written";
    return false;
  }
  // Buffered bytes can still fail to reach the disk: only a file that was flushed, synced and
  // closed without error replaces the target.
  errno = 0;
  if (std::ferror(file_) != 0) return fail(reason, EIO);
  if (std::fflush(file_) != 0 || fsync(fileno(file_)) != 0)
    return fail(reason, errno != 0 ? errno : EIO);
  if (!close_stream(reason)) return false;
  // The last moment at which a stop still leaves the old file as it was.
  if (stop_requested()) {
    reason = "interrupted";
    return false;
  }
  if (std::rename(temporary_.c_str(), destination_.c_str()) != 0) return fail(reason, errno);
  temporary_.clear();
  return true;
}
