// The save flow: the requester first, then the export image of the picture or of the view,
// written through write_png and released. A break signal closes the requester as a cancel
// (RequestFile) or abandons the write (write_png), which then says so on the error output.
//
// The first requester of a run opens in a folder the user can save into (the picture's, the
// current one, or home) instead of the program's own, and each proposes a name made from the
// picture's. A failed save is told twice: one line on the error output for the shell, and a
// notice in the window, which a program started from a file manager only has.
#include "ui/save_view.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "view/export_image.h"
#include "view/view_state.h"
#include "view/viewed_picture.h"
#include "picture/argb_image.h"
#include "picture/png_writer.h"
#include "picture/save_dialog.h"
#include "platform/failure_notice.h"
#include "ui/save_proposal.h"

namespace {

char name_buffer[name_buffer_size];

// The drawer that remembered_drawer holds until a request of the run has been confirmed.
constexpr char unset_drawer[] = "PROGDIR:";

// A save that did not happen: one line on the error output in the form "FILE: reason", and the
// same in a notice that the user dismisses.
void report_failed_save(const std::string& file_name, const std::string& reason) {
  std::fprintf(stderr, "%s: %s\n", file_name.c_str(), reason.c_str());
  show_failure_notice(("Couldn't save " + file_name + "\n" + reason).c_str());
}

// The line for a save that a break signal abandoned; the program is on its way out.
void report_interrupted_save(const char* file_name) {
  std::fprintf(stderr, "interrupted while saving %s\n", file_name);
}

}  // namespace

void save_view() {
  // Until a request of this run has been confirmed, the requester starts in a folder the user can
  // save into; a confirmed one replaces the remembered drawer as always.
  char first_drawer[name_buffer_size];
  char* drawer = remembered_drawer;
  if (std::strcmp(remembered_drawer, unset_drawer) == 0) {
    const std::string folder = first_save_folder(picture_file_name, home_folder());
    // A folder too long to remember leaves the program's own.
    if (folder.size() < name_buffer_size) {
      folder.copy(first_drawer, folder.size());
      first_drawer[folder.size()] = '\0';
      drawer = first_drawer;
    }
  }
  const std::string proposal = proposed_save_name(picture_file_name, render_mode == 0);

  std::string unfit_name;
  const bool chosen =
      ask_file_name("Please select filename to save", name_buffer, drawer, false, &unfit_name,
                    picture_file_name.empty() ? nullptr : proposal.c_str());
  if (chosen && drawer != remembered_drawer) std::strcpy(remembered_drawer, drawer);
  if (!chosen) {
    // A cancel says nothing; a chosen name too long to use is a failed save.
    if (!unfit_name.empty()) report_failed_save(unfit_name, std::strerror(ENAMETOOLONG));
    return;
  }

  argb_image image{0, 0, nullptr};
  switch (render_export_image(image)) {
    case export_outcome::made:
      break;
    case export_outcome::nothing_to_save:
      return;
    case export_outcome::out_of_memory:
      report_failed_save(name_buffer, std::strerror(ENOMEM));
      return;
  }
  // write_png leaves an earlier file intact when it fails or is interrupted.
  std::string reason;
  bool interrupted = false;
  if (!write_png(image, name_buffer, false, &reason, &interrupted)) {
    if (interrupted)
      report_interrupted_save(name_buffer);
    else
      report_failed_save(name_buffer, reason);
  }
  release_export_image(image);
}
