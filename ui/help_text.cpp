/*
 * Holds the help panel's text as a table of rows and lays it out as lines. The table is built on
 * first use and then only read. The layout measures every row for the widest key text before it
 * pads any, so a row can be added without touching the spacing.
 */
#include "ui/help_text.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "ui/overlay_colours.h"

const std::vector<help_row>& help_rows() {
  // The marker rows take their colour names from ui/overlay_colours.h. The row with empty keys
  // continues the action of the row above it.
  static const std::vector<help_row> rows = {
      {{0x4F, 0x4E}, "cursor left / right", "turn the camera 5 degrees left / right"},
      {{0x4C, 0x4D}, "cursor up / down", "tilt the camera 5 degrees up / down"},
      {{}, "drag, left button", "turn the camera so that the picture follows the pointer"},
      {{0x31, 0x32}, "Z / X", "widen / narrow the field of view by 1.2"},
      {{}, "wheel towards / away", "as Z / X"},
      {{0x33, 0x34}, "C / V", "double / halve the brightness"},
      {{0x40}, "Space", "next mode: light probe, panorama, whole picture"},
      {{0x21}, "S", "save as PNG (the whole picture in the whole-picture mode)"},
      {{0x18}, "O", "open another picture"},
      {{}, "drop a file on the window", "open it"},
      {{0x49, 0x48}, "Page Down / Up", "next / previous picture in the folder"},
      {{0x17}, "I", "show or hide the picture's statistics"},
      {{0x35}, "B", "look at the brightest pixel (mark it in the whole-picture mode)"},
      {{0x23},
       "F",
       std::string("clipping markers: ") + clipped_mark_name + " where a channel shows 255,"},
      {{}, "", std::string(broken_mark_name) + " where a value is NaN or negative"},
      {{0x25, 0x50}, "H, F1", "this help; any key closes it"},
      {{0x4B}, "F11", "full-screen, and back"},
      {{0x10, 0x45}, "Q, Escape", "close the window (Escape first leaves full-screen)"},
  };
  return rows;
}

std::vector<std::string> help_lines() {
  std::size_t key_width = 0;
  for (const help_row& row : help_rows()) key_width = std::max(key_width, std::strlen(row.keys));
  std::vector<std::string> lines = {"Glowpeek: keys and mouse", ""};
  for (const help_row& row : help_rows()) {
    std::string line = row.keys;
    // The widest key text, "drop a file on the window", has 25 characters, so each action starts
    // after 27; the continuation row is 27 spaces and its action.
    line.resize(key_width + 2, ' ');
    lines.push_back(line + row.action);
  }
  return lines;
}
