// The kept windows in a settings file of INI form, as QSettings would write it. A window's group
// is named after its identifier in hexadecimal ([window_4D41494E] for MAKE_ID('M', 'A', 'I',
// 'N')), with the keys left, top, width and height; other groups of the file are carried along.
//
// The file is read and written with the system's calls rather than QSettings, which opens the
// file itself: the file's type is checked before any open, and every open is one that cannot
// block (a FIFO put in its place between the check and the open is caught on the descriptor).
#include "platform/window_settings.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QStandardPaths>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/ini_text.h"

namespace {

// A larger file is not one that this program wrote.
constexpr std::size_t largest_file = 64 * 1024;
// Symbolic links followed before the chain counts as a loop, as the kernel counts.
constexpr int most_links = 40;

std::string group_of(std::uint32_t id) {
  return QStringLiteral("window_%1")
      .arg(QString::number(id, 16).toUpper(), 8, QLatin1Char('0'))
      .toStdString();
}

// One line on the standard error about the settings file at path, once per run.
void tell(const std::string& path, const std::string& what) {
  static std::set<std::string> told;
  const std::string line = path + " " + what;
  if (!told.insert(line).second) return;
  std::fprintf(stderr, "%s: settings: %s\n", program_invocation_short_name, line.c_str());
}

std::string reason(int error) {
  return std::strerror(error);
}

// Where the bytes of the settings file at path live: path itself, or the end of its chain of
// symbolic links. Only the last part of each path is followed here; a folder that is a link is
// the system's affair, as for any file.
struct file_place {
  enum { missing, regular, not_regular, unreachable } kind = missing;
  std::string path;  // never a symbolic link when found
  struct stat status = {};
  int error = 0;
};

file_place place_of(const std::string& path) {
  file_place place;
  place.path = path;
  for (int links = 0; links <= most_links; ++links) {
    if (lstat(place.path.c_str(), &place.status) != 0) {
      place.error = errno;
      // A missing folder on the way is a missing file too.
      place.kind = place.error == ENOENT || place.error == ENOTDIR ? file_place::missing
                                                                   : file_place::unreachable;
      return place;
    }
    if (!S_ISLNK(place.status.st_mode)) {
      place.kind = S_ISREG(place.status.st_mode) ? file_place::regular : file_place::not_regular;
      return place;
    }
    // Not the link's st_size, which some file systems leave at 0.
    std::string target(PATH_MAX, '\0');
    const ssize_t length = readlink(place.path.c_str(), target.data(), target.size());
    if (length < 0 || static_cast<std::size_t>(length) >= target.size()) {
      place.error = length < 0 ? errno : ENAMETOOLONG;
      place.kind = file_place::unreachable;
      return place;
    }
    target.resize(static_cast<std::size_t>(length));
    // A relative target is relative to the link's folder; an absolute one replaces the path.
    place.path = (std::filesystem::path(place.path).parent_path() / target).string();
  }
  place.error = ELOOP;
  place.kind = file_place::unreachable;
  return place;
}

// The settings file at path as read: absent (nothing there yet), its text, garbage (a regular
// file over the limit or not settings text, which may be replaced) or unusable (not a regular
// file, or unreadable: never written).
struct settings_file {
  enum { absent, text, garbage, unusable } state = absent;
  file_place place;
  ini_text content;
};

// Reads up to limit + 1 bytes of fd, so that a longer file shows.
bool read_all(int fd, std::size_t limit, std::string& bytes) {
  char chunk[8192];
  while (bytes.size() <= limit) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  return true;
}

settings_file read_settings(const std::string& path) {
  settings_file file;
  file.place = place_of(path);
  switch (file.place.kind) {
    case file_place::missing:
      return file;
    case file_place::not_regular:
      tell(path, "is not a regular file");
      file.state = settings_file::unusable;
      return file;
    case file_place::unreachable:
      tell(path, "cannot be read: " + reason(file.place.error));
      file.state = settings_file::unusable;
      return file;
    case file_place::regular:
      break;
  }
  file.state = settings_file::unusable;
  // The file may have become something else since it was looked at: the open neither waits
  // for a FIFO's writer nor follows a link, and the descriptor's own type is what counts.
  const int fd = open(file.place.path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    tell(path, errno == ELOOP ? "is not a regular file" : "cannot be read: " + reason(errno));
    return file;
  }
  std::string bytes;
  const bool regular = fstat(fd, &file.place.status) == 0 && S_ISREG(file.place.status.st_mode);
  const bool small =
      regular && static_cast<std::uint64_t>(file.place.status.st_size) <= largest_file;
  const int read_error = small && !read_all(fd, largest_file, bytes) ? errno : 0;
  close(fd);
  if (!regular) {
    tell(path, "is not a regular file");
    return file;
  }
  if (read_error != 0) {
    tell(path, "cannot be read: " + reason(read_error));
    return file;
  }
  std::optional<ini_text> content;
  if (small && bytes.size() <= largest_file) content = parse_ini(bytes);
  if (!content) {
    tell(path, small ? "is not a settings file" : "is over 64 KiB, not a settings file");
    file.state = settings_file::garbage;
    return file;
  }
  file.state = settings_file::text;
  file.content = std::move(*content);
  return file;
}

// Writes all of bytes to fd; false with errno set when it cannot.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t done = write(fd, bytes.data(), bytes.size());
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(done));
  }
  return true;
}

// Replaces the file at place with one of bytes: a new file in the same folder, on the disk,
// then renamed over it, so that a reader (another viewer too) sees the old file or the new one
// whole, and a failure leaves the old one. A new file is the user's alone; a replaced one keeps
// its permissions. 0, or the error that stopped it.
int replace_file(const file_place& place, std::string_view bytes) {
  const std::filesystem::path target(place.path);
  std::string temporary =
      (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  bool done = write_all(fd, bytes);
  if (done && place.kind == file_place::regular)
    done = fchmod(fd, place.status.st_mode & 07777) == 0;
  if (done) done = fsync(fd) == 0;
  int error = done ? 0 : errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temporary.c_str(), place.path.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temporary.c_str());
    return error;
  }
  // The rename itself on the disk; the file is whole either way.
  const int folder = open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    fsync(folder);
    close(folder);
  }
  return 0;
}

// A kept value: an optional sign and decimal digits, held within kept_value_limit as it is
// read, so that no number in the file can overflow.
std::optional<int> kept_value(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = std::min(value * 10 + (c - '0'), kept_value_limit);
  }
  return negative ? -value : value;
}

}  // namespace

QString window_settings_file(const std::string& base) {
  const QString name = QString::fromStdString(base);
  if (name.isEmpty() || name.contains(QLatin1Char('/'))) return {};
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  if (folder.isEmpty()) return {};
  return folder + QLatin1Char('/') + name + QStringLiteral(".conf");
}

std::optional<kept_window> kept_window_of(const std::string& base, std::uint32_t id) {
  const QString file = window_settings_file(base);
  if (id == 0 || file.isEmpty()) return std::nullopt;
  const settings_file settings = read_settings(file.toStdString());
  if (settings.state != settings_file::text) return std::nullopt;
  int values[4];
  const char* const keys[4] = {"left", "top", "width", "height"};
  for (int i = 0; i < 4; ++i) {
    const std::optional<std::string> text = ini_value(settings.content, group_of(id), keys[i]);
    const std::optional<int> value = text ? kept_value(*text) : std::nullopt;
    if (!value) return std::nullopt;
    values[i] = *value;
  }
  if (values[2] < 1 || values[3] < 1) return std::nullopt;
  return kept_window{{values[0], values[1]}, {values[2], values[3]}};
}

bool keep_window(const std::string& base, std::uint32_t id, const kept_window& window) {
  const QString name = window_settings_file(base);
  if (id == 0 || name.isEmpty()) return false;
  const std::string path = name.toStdString();
  settings_file settings = read_settings(path);
  if (settings.state == settings_file::unusable) return false;

  // In the order QSettings writes them, so that a file it wrote is left as it is.
  const std::string group = group_of(id);
  const std::vector<std::pair<std::string, std::string>> values = {
      {"height", std::to_string(window.size.height())},
      {"left", std::to_string(window.place.x())},
      {"top", std::to_string(window.place.y())},
      {"width", std::to_string(window.size.width())}};
  if (settings.state == settings_file::text &&
      std::all_of(values.begin(), values.end(), [&](const auto& v) {
        return ini_value(settings.content, group, v.first) == v.second;
      }))
    return true;

  // Garbage is not carried along.
  if (settings.state == settings_file::garbage) settings.content = {};
  set_ini_values(settings.content, group, values);
  // The configuration folder is made for a file of its own, not for the target of a link.
  if (settings.state == settings_file::absent && settings.place.path == path) {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  }
  if (const int error = replace_file(settings.place, ini_bytes(settings.content)); error != 0) {
    tell(path, "cannot be written: " + reason(error));
    return false;
  }
  return true;
}
