// The X queries of the tests, through xcb: every reply freed by its owner on every way out.
#include "tests/support/x_connection.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

// xcb hands out replies from malloc, and the caller must free them.
struct xcb_deleter {
  void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using reply_ptr = std::unique_ptr<T, xcb_deleter>;

}  // namespace

// xcb_connect does not return null on failure but a connection in an error state, so ok() has to
// be asked before anything else is.
x_connection::x_connection(const std::string& display)
    : connection_(xcb_connect(display.c_str(), nullptr)) {}

x_connection::~x_connection() {
  xcb_disconnect(connection_);
}

bool x_connection::ok() const {
  return xcb_connection_has_error(connection_) == 0;
}

// The 0 lets the server create a name it does not know yet, so XCB_ATOM_NONE comes back only when
// the request itself fails.
xcb_atom_t x_connection::atom(const char* name) {
  reply_ptr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      connection_, xcb_intern_atom(connection_, 0, std::strlen(name), name), nullptr));
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

xcb_window_t x_connection::root() {
  // The first screen's root. The setup data belongs to the connection and must not be freed; a
  // failed connection has none, so this needs ok().
  return xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
}

std::string x_connection::text_property(xcb_window_t window, xcb_atom_t property) {
  // The length 256 counts units of four bytes, so a value is cut after 1024 bytes. The 0 before
  // window leaves the property in place.
  reply_ptr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      connection_,
      xcb_get_property(connection_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
      nullptr));
  if (!reply) return {};
  // The value has no terminating zero, hence the explicit length; a missing property has length 0
  // and gives an empty string.
  return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                     xcb_get_property_value_length(reply.get()));
}

std::vector<xcb_window_t> x_connection::find_windows(const char* title) {
  const xcb_atom_t net_wm_name = atom("_NET_WM_NAME");
  std::vector<xcb_window_t> found;
  // Without a window manager the titled windows are the root's children; a manager puts each
  // into a frame of its own, a few levels down.
  const std::function<void(xcb_window_t, int)> search = [&](xcb_window_t parent, int depth) {
    // The server lists children from bottom to top, which gives the result its order. The reply is
    // null if the window has gone meanwhile.
    reply_ptr<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, parent), nullptr));
    if (!tree) return;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
      if (text_property(children[i], XCB_ATOM_WM_NAME) != title &&
          text_property(children[i], net_wm_name) != title) {
        // The root's children are searched at depth 0, so the search ends four levels below the
        // root. A window with the title is not searched further.
        if (depth < 3) search(children[i], depth + 1);
        continue;
      }
      reply_ptr<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
          connection_, xcb_get_window_attributes(connection_, children[i]), nullptr));
      // Viewable means that the window and all its ancestors are mapped, so one inside an unmapped
      // frame is left out.
      if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
        found.push_back(children[i]);
    }
  };
  search(root(), 0);
  return found;
}

xcb_window_t x_connection::find_window(const char* title) {
  const std::vector<xcb_window_t> found = find_windows(title);
  return found.empty() ? 0 : found.front();
}

std::vector<std::uint32_t> x_connection::screenshot(xcb_window_t window, int* width, int* height) {
  reply_ptr<xcb_get_geometry_reply_t> geometry(
      xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
  if (!geometry) return {};
  *width = geometry->width;
  *height = geometry->height;
  reply_ptr<xcb_get_image_reply_t> image(
      xcb_get_image_reply(connection_,
                          xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
                                        geometry->width, geometry->height, ~0u),
                          nullptr));
  // Width and height are already set here, so an empty result can come with a real size.
  if (!image) return {};
  // A 24-bit screen of Xvfb: 32 bits per pixel, blue first in memory.
  const std::size_t count = static_cast<std::size_t>(*width) * *height;
  if (static_cast<std::size_t>(xcb_get_image_data_length(image.get())) < count * 4) return {};
  std::vector<std::uint32_t> pixels(count);
  const std::uint8_t* data = xcb_get_image_data(image.get());
  // Bytes 10 20 30 00 in hex become 0x302010; the fourth byte is dropped.
  for (std::size_t i = 0; i < count; ++i)
    pixels[i] = static_cast<std::uint32_t>(data[4 * i + 2]) << 16 |
                static_cast<std::uint32_t>(data[4 * i + 1]) << 8 | data[4 * i];
  return pixels;
}

bool x_connection::geometry(xcb_window_t window, int* x, int* y, int* width, int* height) {
  reply_ptr<xcb_get_geometry_reply_t> size(
      xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
  if (!size) return false;
  // The geometry reply gives a position relative to the parent, which may be a frame, so the
  // window's own origin is translated to the root. The outputs are written only once both replies
  // are there.
  reply_ptr<xcb_translate_coordinates_reply_t> place(xcb_translate_coordinates_reply(
      connection_, xcb_translate_coordinates(connection_, window, size->root, 0, 0), nullptr));
  if (!place) return false;
  *x = place->dst_x;
  *y = place->dst_y;
  *width = size->width;
  *height = size->height;
  return true;
}

bool x_connection::has_focus(xcb_window_t window) {
  reply_ptr<xcb_get_input_focus_reply_t> focus(
      xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  if (!focus) return false;
  // Focus values 0 (none) and 1 (pointer root) are not windows and end the loop. Otherwise it
  // climbs from the focused window through its parents until it meets window or a child of the
  // root.
  for (xcb_window_t w = focus->focus; w > XCB_INPUT_FOCUS_POINTER_ROOT;) {
    if (w == window) return true;
    reply_ptr<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, w), nullptr));
    if (!tree || tree->parent == tree->root) return false;
    w = tree->parent;
  }
  return false;
}

void x_connection::send_delete_window(xcb_window_t window) {
  xcb_client_message_event_t event = {};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = atom("WM_PROTOCOLS");
  event.data.data32[0] = atom("WM_DELETE_WINDOW");
  event.data.data32[1] = XCB_CURRENT_TIME;
  // With an empty event mask the event goes to the client that created the window.
  xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&event));
  // No reply is awaited, so without the flush the event could stay in xcb's buffer.
  xcb_flush(connection_);
}
