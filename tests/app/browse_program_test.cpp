// The whole program showing another picture in its window under a private Xvfb: Page Down and
// Page Up through a folder with a file that does not read, the shown file rewritten by another
// process, and a file dropped on the window through the X drag-and-drop protocol. Each time the
// window is compared pixel for pixel with the view worked out straight from the formulas for the
// new picture, with the camera as the keys left it.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/byte_file.h"
#include "tests/support/child_environment.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/program_title.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/straight_view.h"
#include "tests/support/view_pixels.h"
#include "tests/support/x_connection.h"
#include "tests/support/xvfb.h"

namespace {

using namespace std::chrono_literals;
using test_clock = std::chrono::steady_clock;

const char* const program = GLOWPEEK_BINARY;

// A 24-bit BMP of width x height whose channels change from pixel to pixel, differently for each
// seed, so that a picture shown in place of another cannot pass for it.
std::string pattern_bmp(int width, int height, int seed) {
  const int row_bytes = (width * 3 + 3) / 4 * 4;
  std::string file(54, '\0');
  auto put = [&](std::size_t offset, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) file[offset + i] = static_cast<char>(value >> (8 * i) & 0xFF);
  };
  file[0] = 'B';
  file[1] = 'M';
  put(2, static_cast<std::uint32_t>(54 + row_bytes * height), 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, static_cast<std::uint32_t>(width), 4);
  put(22, static_cast<std::uint32_t>(height), 4);
  put(26, 1, 2);
  put(28, 24, 2);
  for (int row = height - 1; row >= 0; --row) {
    std::string bytes(row_bytes, '\0');
    for (int x = 0; x < width; ++x) {
      bytes[3 * x + 0] = static_cast<char>((x * (3 + seed) + row * row * 5) % 256);
      bytes[3 * x + 1] = static_cast<char>((x * x + row * (13 + 7 * seed)) % 256);
      bytes[3 * x + 2] = static_cast<char>((x * 29 + row * 7 + 90 * seed) % 256);
    }
    file += bytes;
  }
  return file;
}

// Wide enough for the window's text line, so that the view is not stretched to fit.
constexpr int view_width = 150, view_height = 90;

// Writes contents aside and renames it onto path, as a renderer's new frame arrives.
void replace_file(const std::string& path, const std::string& contents) {
  write_bytes(path + ".part", contents);
  ASSERT_EQ(std::rename((path + ".part").c_str(), path.c_str()), 0);
}

// The lines of text that begin with prefix.
std::vector<std::string> lines_starting_with(const std::string& text, const std::string& prefix) {
  std::vector<std::string> found;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
  return found;
}

// A file URL as a file manager writes it in text/uri-list: every byte beyond the unreserved
// ones and the slashes percent-encoded.
std::string file_url(const std::string& path) {
  std::string url = "file://";
  for (const unsigned char c : path) {
    if (std::isalnum(c) != 0 || std::strchr("/-._~", c) != nullptr) {
      url.push_back(static_cast<char>(c));
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      url += escaped;
    }
  }
  return url;
}

// The source side of a drag and drop through the X protocol (XDND version 5), as a file manager
// plays it: XdndEnter with the one type text/uri-list, XdndPosition at a point of the root
// window, XdndDrop once the target's XdndStatus accepts, the selection XdndSelection converted
// for the target whenever it asks, until XdndFinished. Whether the target accepted the drop.
class file_drag {
 public:
  explicit file_drag(const std::string& display)
      : connection_(xcb_connect(display.c_str(), nullptr)) {}
  ~file_drag() { xcb_disconnect(connection_); }
  file_drag(const file_drag&) = delete;
  file_drag& operator=(const file_drag&) = delete;

  bool drop(xcb_window_t target, int root_x, int root_y, const std::string& uri_list) {
    if (xcb_connection_has_error(connection_) != 0) return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    const xcb_atom_t uri_type = atom("text/uri-list");
    source_ = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, source_, root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(connection_, source_, atom("XdndSelection"), XCB_CURRENT_TIME);
    send(target, atom("XdndEnter"), {source_, 5u << 24, uri_type, 0, 0});
    send(target, atom("XdndPosition"),
         {source_, 0, static_cast<std::uint32_t>(root_x << 16 | root_y), XCB_CURRENT_TIME,
          atom("XdndActionCopy")});
    bool accepted = false, finished = false;
    const auto end = test_clock::now() + 10s;
    while (!finished && test_clock::now() < end) {
      xcb_generic_event_t* event = xcb_poll_for_event(connection_);
      if (event == nullptr) {
        std::this_thread::sleep_for(5ms);
        continue;
      }
      const std::uint8_t kind = event->response_type & 0x7F;
      if (kind == XCB_SELECTION_REQUEST) {
        answer(*reinterpret_cast<xcb_selection_request_event_t*>(event), uri_type, uri_list);
      } else if (kind == XCB_CLIENT_MESSAGE) {
        const auto& message = *reinterpret_cast<xcb_client_message_event_t*>(event);
        if (message.type == atom("XdndStatus") && !accepted) {
          accepted = (message.data.data32[1] & 1) != 0;
          if (!accepted) {
            send(target, atom("XdndLeave"), {source_, 0, 0, 0, 0});
            finished = true;
          } else {
            send(target, atom("XdndDrop"), {source_, 0, XCB_CURRENT_TIME, 0, 0});
          }
        } else if (message.type == atom("XdndFinished")) {
          finished = true;
          accepted = accepted && (message.data.data32[1] & 1) != 0;
        }
      }
      std::free(event);
    }
    xcb_destroy_window(connection_, source_);
    xcb_flush(connection_);
    return finished && accepted;
  }

 private:
  xcb_atom_t atom(const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection_,
        xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t value = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return value;
  }

  void send(xcb_window_t target, xcb_atom_t type, std::array<std::uint32_t, 5> data) {
    xcb_client_message_event_t message = {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = target;
    message.type = type;
    for (int i = 0; i < 5; ++i) message.data.data32[i] = data[i];
    xcb_send_event(connection_, 0, target, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection_);
  }

  // The list for a request of text/uri-list; a refusal (no property) for any other target.
  void answer(const xcb_selection_request_event_t& request, xcb_atom_t uri_type,
              const std::string& uri_list) {
    xcb_atom_t property = request.property;
    if (property == XCB_ATOM_NONE) property = request.target;
    if (request.target == uri_type) {
      xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property, uri_type,
                          8, static_cast<std::uint32_t>(uri_list.size()), uri_list.data());
    } else {
      property = XCB_ATOM_NONE;
    }
    xcb_selection_notify_event_t notify = {};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = property;
    xcb_send_event(connection_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&notify));
    xcb_flush(connection_);
  }

  xcb_connection_t* connection_;
  xcb_window_t source_ = 0;
};

class browse_program : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(server.display().empty()) << "Xvfb did not start"; }

  void start(const std::string& picture) {
    run = std::make_unique<child_process>(program, std::vector<std::string>{program, picture},
                                          environment, child_process::standard_output::captured,
                                          child_process::standard_error::captured);
  }

  bool xdotool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "xdotool");
    return child_process("xdotool", arguments, environment).wait(10s) == 0;
  }

  // The view of picture's file through camera, at the view's size.
  static std::vector<std::uint32_t> view_of(const std::string& file,
                                            const straight_camera& camera) {
    const straight_picture shown = displayed_picture(file.c_str());
    EXPECT_GT(shown.width, 0) << "the loader gave no picture for " << file;
    return straight_view(shown, camera, view_width, view_height);
  }

  // Whether a window titled for picture shows view, within limit.
  bool window_shows(const std::string& picture, const std::vector<std::uint32_t>& view,
                    std::chrono::milliseconds limit = 20s, std::chrono::milliseconds step = 50ms) {
    return eventually(
        [&] {
          const xcb_window_t window = x.find_window(program_title(picture).c_str());
          if (window == 0) return false;
          int width = 0, height = 0;
          const std::vector<std::uint32_t> shot = x.screenshot(window, &width, &height);
          return find_view(shot, width, height, view, view_width, view_height).has_value();
        },
        limit, step);
  }

  xvfb server;
  std::vector<std::string> environment = child_environment(server.display());
  x_connection x{server.display()};
  std::unique_ptr<child_process> run;
};

// a.bmp, b.hdr that does not read, c.bmp of another size and shape: the view goes from a over b
// to c with the camera, the mode and the size kept, and from c back over b to a.
TEST_F(browse_program, page_keys_step_through_the_folder_past_a_file_that_does_not_read) {
  scratch_folder folder("glowpeek_browse");
  const std::string a = folder.file("a.bmp"), b = folder.file("b.hdr"), c = folder.file("c.bmp");
  write_bytes(a, pattern_bmp(view_width, view_height, 1));
  write_bytes(b, "#?RADIANCE\nnot a picture\n");
  // Twice as wide as high: it would open as a panorama, but the view keeps the light probe.
  write_bytes(c, pattern_bmp(120, 60, 2));
  write_bytes(folder.file("notes.txt"), "not a picture name");

  straight_camera camera;
  start(a);
  ASSERT_TRUE(window_shows(a, view_of(a, camera))) << "no start view";
  // The camera turned twice, the field of view widened and the picture brightened: the view
  // keeps the first three, the brightness starts afresh.
  for (const char* key : {"Left", "Left", "z", "c"}) ASSERT_TRUE(xdotool({"key", key}));
  camera.yaw = 10.0f;
  camera.focal_length = static_cast<float>(400.0 / 1.2);
  straight_picture brighter = displayed_picture(a.c_str());
  apply_straight_tone(brighter, 1.0f, 2.0f);
  ASSERT_TRUE(window_shows(a, straight_view(brighter, camera, view_width, view_height)));

  // b does not read: a stays, and the next key still turns it.
  ASSERT_TRUE(xdotool({"key", "Next"}));
  ASSERT_TRUE(xdotool({"key", "Left"}));
  camera.yaw = 15.0f;
  EXPECT_TRUE(window_shows(a, straight_view(brighter, camera, view_width, view_height)))
      << "the picture did not stay after a file that does not read";

  // The next press goes on from b to c.
  ASSERT_TRUE(xdotool({"key", "Next"}));
  EXPECT_TRUE(window_shows(c, view_of(c, camera))) << "c is not shown with the camera kept";

  // Back: b again, passed over, then a, with the tone afresh.
  ASSERT_TRUE(xdotool({"key", "Prior"}));
  ASSERT_TRUE(xdotool({"key", "Prior"}));
  EXPECT_TRUE(window_shows(a, view_of(a, camera))) << "Page Up did not come back to a";
  // Past the end: from a backwards wraps to c.
  ASSERT_TRUE(xdotool({"key", "Prior"}));
  EXPECT_TRUE(window_shows(c, view_of(c, camera))) << "Page Up did not wrap around to c";

  run->signal(SIGTERM);
  EXPECT_EQ(run->wait(), 0);
  // One reason line for each of the two tries of b, none for the others.
  const std::string errors = run->error_output();
  EXPECT_EQ(lines_starting_with(errors, b + ": ").size(), 2u) << errors;
  EXPECT_EQ(lines_starting_with(errors, folder.path()).size(), 2u) << errors;
  EXPECT_EQ(run->output(), "");
}

// A renderer's new frames: renamed over the name, and written in place, first cut short (it
// does not read: the old frame stays, with one reason line) and then whole.
TEST_F(browse_program, shows_a_rewritten_file_within_a_second_with_the_view_kept) {
  scratch_folder folder("glowpeek_reload");
  const std::string frame = folder.file("frame.bmp");
  const std::string first = pattern_bmp(view_width, view_height, 1);
  const std::string second = pattern_bmp(view_width, view_height, 2);
  const std::string third = pattern_bmp(view_width, view_height, 3);
  write_bytes(frame, first);
  const straight_picture first_shown = displayed_picture(frame.c_str());

  straight_camera camera;
  start(frame);
  ASSERT_TRUE(window_shows(frame, view_of(frame, camera))) << "no start view";
  ASSERT_TRUE(xdotool({"key", "Right"}));
  camera.yaw = -5.0f;
  const std::vector<std::uint32_t> first_view =
      straight_view(first_shown, camera, view_width, view_height);
  ASSERT_TRUE(window_shows(frame, first_view));

  // Renamed over the name: within a second, allowing for the screenshots' own time.
  const std::string spare = folder.file("spare.bmp");
  write_bytes(spare, second);
  const std::vector<std::uint32_t> second_view = view_of(spare, camera);
  const auto renamed = test_clock::now();
  replace_file(frame, second);
  const bool in_time = window_shows(frame, second_view, 1000ms, 10ms);
  const auto took = test_clock::now() - renamed;
  EXPECT_TRUE(in_time) << "not shown within 1 s";
  ASSERT_TRUE(in_time || window_shows(frame, second_view)) << "the new frame never showed";
  std::printf(
      "rewritten file shown after %lld ms\n",
      static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));

  // Cut short in place, inside its header (a BMP cut in its pixels reads, the missing rows
  // black): the second frame stays, long past the quiet period.
  write_bytes(frame, third.substr(0, 20));
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(window_shows(frame, second_view, 0ms)) << "a frame cut short replaced the view";
  // Then whole.
  write_bytes(spare, third);
  const std::vector<std::uint32_t> third_view = view_of(spare, camera);
  write_bytes(frame, third);
  EXPECT_TRUE(window_shows(frame, third_view, 1000ms, 10ms)) << "the whole frame not in 1 s";
  EXPECT_TRUE(window_shows(frame, third_view)) << "the whole frame never showed";

  run->signal(SIGTERM);
  EXPECT_EQ(run->wait(), 0);
  const std::string errors = run->error_output();
  EXPECT_EQ(lines_starting_with(errors, frame + ": ").size(), 1u) << errors;
}

// A file manager's drop of a file whose name needs percent-encoding in its URL: a file that does
// not read first (the view stays, one reason line and a notice), then a picture (shown, the
// camera kept).
TEST_F(browse_program, opens_a_file_dropped_on_the_window) {
  scratch_folder folder("glowpeek_drop");
  const std::string a = folder.file("a.bmp");
  const std::string broken = folder.file("broken \u00e9.hdr");
  const std::string dropped = folder.file("dropped sky \u00e9.bmp");
  write_bytes(a, pattern_bmp(view_width, view_height, 1));
  write_bytes(broken, "#?RADIANCE\nnot a picture\n");
  write_bytes(dropped, pattern_bmp(100, 70, 2));

  straight_camera camera;
  start(a);
  ASSERT_TRUE(window_shows(a, view_of(a, camera))) << "no start view";
  ASSERT_TRUE(xdotool({"key", "Left"}));
  camera.yaw = 5.0f;
  ASSERT_TRUE(window_shows(a, view_of(a, camera)));
  const xcb_window_t window = x.find_window(program_title(a).c_str());
  int left = 0, top = 0, width = 0, height = 0;
  ASSERT_TRUE(x.geometry(window, &left, &top, &width, &height));

  file_drag drag(server.display());
  EXPECT_TRUE(drag.drop(window, left + width / 2, top + height / 2, file_url(broken) + "\r\n"))
      << "the drop was not taken";
  // Told in a notice too, which Return dismisses.
  const char* const notice_title = "Open failed \u2014 Glowpeek";
  xcb_window_t notice = 0;
  ASSERT_TRUE(eventually([&] { return (notice = x.find_window(notice_title)) != 0; }))
      << "no notice of the file that does not read";
  if (!x.has_focus(notice)) {
    ASSERT_TRUE(xdotool({"windowfocus", "--sync", std::to_string(notice)}));
  }
  ASSERT_TRUE(xdotool({"key", "Return"}));
  EXPECT_TRUE(eventually([&] { return x.find_window(notice_title) == 0; }))
      << "Return did not dismiss the notice";
  ASSERT_TRUE(xdotool({"key", "Left"}));
  camera.yaw = 10.0f;
  EXPECT_TRUE(window_shows(a, view_of(a, camera))) << "a file that does not read replaced it";

  EXPECT_TRUE(drag.drop(window, left + width / 2, top + height / 2,
                        file_url(dropped) + "\r\n" + file_url(a) + "\r\n"))
      << "the drop was not taken";
  EXPECT_TRUE(window_shows(dropped, view_of(dropped, camera))) << "the dropped file is not shown";

  run->signal(SIGTERM);
  EXPECT_EQ(run->wait(), 0);
  const std::string errors = run->error_output();
  EXPECT_EQ(lines_starting_with(errors, broken + ": ").size(), 1u) << errors;
  EXPECT_EQ(lines_starting_with(errors, folder.path()).size(), 1u) << errors;
}

// A signal while a dropped file is being read ends the program as during the start-up's load:
// the read given up, one line that says so, status 0. The file is a FIFO whose writer never
// writes, so the reading waits until the signal comes.
TEST_F(browse_program, a_signal_while_a_dropped_file_is_read_ends_the_program) {
  scratch_folder folder("glowpeek_drop_fifo");
  const std::string a = folder.file("a.bmp"), fifo = folder.file("endless.hdr");
  write_bytes(a, pattern_bmp(view_width, view_height, 1));
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  start(a);
  ASSERT_TRUE(window_shows(a, view_of(a, straight_camera{}))) << "no start view";
  const xcb_window_t window = x.find_window(program_title(a).c_str());
  int left = 0, top = 0, width = 0, height = 0;
  ASSERT_TRUE(x.geometry(window, &left, &top, &width, &height));
  file_drag drag(server.display());
  ASSERT_TRUE(drag.drop(window, left + width / 2, top + height / 2, file_url(fifo) + "\r\n"));

  // A writer can open the FIFO once the program has opened it for reading.
  int writer = -1;
  ASSERT_TRUE(eventually([&] { return (writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }))
      << "the program never opened the dropped file";
  std::this_thread::sleep_for(200ms);
  run->signal(SIGINT);
  EXPECT_EQ(run->wait(), 0);
  close(writer);
  const std::string errors = run->error_output();
  EXPECT_EQ(lines_starting_with(errors, "interrupted while reading " + fifo).size(), 1u) << errors;
}

}  // namespace
