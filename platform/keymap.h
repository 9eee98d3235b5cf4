// keymap.library: key positions as raw key codes.
//
// A raw key code names a key position, not a character: the codes of the keys of a US keyboard
// as they sit on it. The window system names positions by scan codes; X11 and Wayland give the
// Linux input event code plus 8. Where no scan code is given (Qt's offscreen platform,
// synthesised events), the position is guessed from Qt's key value on a US layout.
#pragma once

#include <cstdint>

// The raw key code of a key press, or -1 for a key without one. scan_code is the X11 or
// Wayland scan code, or 0 when there is none; qt_key is Qt's key value (a Qt::Key).
std::int32_t raw_key_code(std::uint32_t scan_code, int qt_key);
