// Where windows were: the place and size of each window that has an identifier
// (MUIA_Window_ID), kept between runs per application base name (MUIA_Application_Base) in
// the user's configuration folder ($XDG_CONFIG_HOME, else ~/.config), in the file
// <base>.conf, one group per identifier.
//
// The file is only ever a regular file, or a symbolic link to one: anything else at its path
// (a device, a FIFO, a socket, a folder, or a link to one) is neither read nor written, and one
// line on the standard error says so. A file over 64 KiB, or one that is not settings text, keeps
// nothing. A file is never written in place: a complete new one replaces it (beside the file
// that a link names, so the link stays), and only when what it keeps changes.
#pragma once

#include <QPoint>
#include <QSize>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>

// A window's frame's top left corner on the desktop and its inside's size, in Qt's pixels.
struct kept_window {
  QPoint place;
  QSize size;
  bool operator==(const kept_window&) const = default;
};

// The file that keeps the windows of application base; empty for a base that cannot name a
// file (empty, or with a slash).
QString window_settings_file(const std::string& base);

// The largest distance from the desktop's origin, and the largest width and height, that a kept
// value is held at (Qt's largest widget size), so that sums of kept values cannot overflow.
constexpr int kept_value_limit = 16777215;

// What was kept for window id of application base, each value held within kept_value_limit;
// none when nothing was, when what was kept is incomplete or not a size, or for an id of 0.
std::optional<kept_window> kept_window_of(const std::string& base, std::uint32_t id);

// Keeps the window's place and size; a file that keeps these already is left as it is. False
// for an id of 0 or a base that names no file, and, with one line on the standard error, when
// the file cannot be written.
bool keep_window(const std::string& base, std::uint32_t id, const kept_window& window);
