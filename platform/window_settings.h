// Where windows were: the place and size of each window that has an identifier
// (MUIA_Window_ID), kept between runs per application base name (MUIA_Application_Base) in
// the user's configuration folder ($XDG_CONFIG_HOME, else ~/.config), in the file
// <base>.conf, one group per identifier.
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

// What was kept for window id of application base; none when nothing was, when what was kept
// is incomplete or not a size, or for an id of 0.
std::optional<kept_window> kept_window_of(const std::string& base, std::uint32_t id);

// Keeps the window's place and size; false when it could not be written.
bool keep_window(const std::string& base, std::uint32_t id, const kept_window& window);
