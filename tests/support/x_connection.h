// A client connection to an X server, for what the tests ask of the program's windows.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <string>
#include <vector>

class x_connection {
 public:
  explicit x_connection(const std::string& display);
  ~x_connection();
  x_connection(const x_connection&) = delete;
  x_connection& operator=(const x_connection&) = delete;

  bool ok() const;

  xcb_atom_t atom(const char* name);
  // The screen's root window.
  xcb_window_t root();
  // The property's value as bytes; empty when the window has none.
  std::string text_property(xcb_window_t window, xcb_atom_t property);

  // The mapped top-level windows titled title, from the bottom of the stack to its top; under a
  // window manager, the windows inside its frames.
  std::vector<xcb_window_t> find_windows(const char* title);
  // The lowest of them, or 0.
  xcb_window_t find_window(const char* title);

  // The window's pixels as 0xRRGGBB, row by row; empty when it cannot be read.
  std::vector<std::uint32_t> screenshot(xcb_window_t window, int* width, int* height);

  // The window's place on the root window and its size; false when it cannot be asked.
  bool geometry(xcb_window_t window, int* x, int* y, int* width, int* height);

  // Whether the keys go to window or to one of its subwindows.
  bool has_focus(xcb_window_t window);

  // What a window manager sends for the close gadget.
  void send_delete_window(xcb_window_t window);

 private:
  xcb_connection_t* connection_;
};
