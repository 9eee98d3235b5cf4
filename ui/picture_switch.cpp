// Another picture in the viewer's one picture: the new file read beside the shown one, then
// swapped in, so that a file that does not read changes nothing on the screen.
#include "ui/picture_switch.h"


#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "image/bmp_float.h"
#include "image/zero_filled_store.h"
#include "picture/picture_file_check.h"
#include "picture/picture_loader.h"
#include "picture/picture_statistics.h"
#include "picture/read_outcome.h"
#include "platform/muimaster.h"
#include "ui/file_watch.h"
#include "ui/folder_neighbours.h"
#include "ui/status_update.h"
#include "ui/window_title.h"
#include "view/display_buffer.h"
#include "view/display_tone.h"
#include "view/loaded_statistics.h"
#include "view/view_state.h"
#include "view/viewed_picture.h"

namespace {

std::string stepped_from;

void report(const std::string& file_name, const std::string& reason) {
  std::fprintf(stderr, "%s: %s\n", file_name.c_str(), reason.c_str());
}

// The new store in place of the old one, which goes at once.
void adopt(bmp_float& incoming) {
  release_pixel_store(picture.pixels);
  picture.pixels = incoming.pixels;
  picture.width = incoming.width;
  picture.height = incoming.height;
  picture.gamma = incoming.gamma;
  picture.exposure = incoming.exposure;
  incoming.pixels = nullptr;
  incoming.width = incoming.height = 0;
}

// Mode 0 may not cover every pixel of the view with a picture of another shape: it starts from
// black, as after Space.
void clear_display_buffer() {
  if (display_buffer == nullptr || display_width < 1 || display_height < 1) return;
  std::memset(display_buffer, 0,
              static_cast<std::size_t>(display_width) * static_cast<std::size_t>(display_height) *
                  sizeof(std::uint32_t));
}

}  // namespace

const std::string& browse_position() {
  return stepped_from.empty() ? picture_file_name : stepped_from;
}

switch_result show_picture_file(const std::string& file_name, Object* window,
                                std::string* refusal_reason) {
  bool interrupted = false;
  std::string reason;
  if (!can_open_picture_file(file_name.c_str(), &interrupted, &reason)) {
    if (!interrupted) {
      report(file_name, reason);
      if (refusal_reason != nullptr) *refusal_reason = reason;
      return switch_result::refused;
    }
    std::fprintf(stderr, "%s %s\n", read_reason_text(refusal(read_reason::interrupted)).c_str(),
                 file_name.c_str());
    return switch_result::interrupted;
  }

  bmp_float incoming;
  const read_outcome outcome =
      load_picture(incoming, file_name.c_str(), statistics_pass::in_display_tone);
  if (outcome.reason == read_reason::interrupted) {
    std::fprintf(stderr, "%s %s\n", read_reason_text(outcome).c_str(), file_name.c_str());
    return switch_result::interrupted;
  }
  if (!has_pixels(incoming)) {
    reason = outcome.refused() ? read_reason_text(outcome) : "no pixels";
    report(file_name, reason);
    if (refusal_reason != nullptr) *refusal_reason = reason;
    return switch_result::refused;
  }
  if (outcome.run_length_bmp) report(file_name, run_length_bmp_note);

  adopt(incoming);
  // The tone afresh: the display tone on the new store, and no brightness step of the old
  // picture still pending.
  const float display_exposure =
      outcome.display_encoded ? display_encoded_exposure : initial_exposure;
  loaded_statistics = set_tone_gathering_statistics(picture, initial_gamma, display_exposure);
  tone_request = 0;
  if (render_mode == 0) clear_display_buffer();
  redraw_needed = 1;

  picture_file_name = file_name;
  // The status line names the new file and counts its brightness steps from none.
  show_status_of_picture(picture_file_name.c_str(), outcome.format, display_exposure);
  stepped_from.clear();
  watch_shown_picture();
  if (window != nullptr) {
    const std::string title = window_title(file_name.c_str());
    SetAttrs(window, {{MUIA_Window_Title, title.c_str()}});
  }
  return switch_result::shown;
}

void show_neighbour_picture(int step, Object* window) {
  const std::string from = browse_position();
  if (from.empty()) return;
  const std::string folder = folder_of(from);
  const std::string name = neighbour_name(readable_names_in(folder), last_part_of(from), step);
  if (name.empty()) return;
  const std::string next = path_in(folder, name);
  // A file passed over stays the place of the next step.
  if (show_picture_file(next, window) == switch_result::refused) stepped_from = next;
}

void reload_shown_picture(Object* window) {
  if (picture_file_name.empty()) return;
  const std::string shown = picture_file_name;
  const std::string kept_position = stepped_from;
  if (show_picture_file(shown, window) != switch_result::shown) stepped_from = kept_position;
}
