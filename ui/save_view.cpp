// The save flow: the requester first, then the export image of the picture or of the view,
// written through write_png and released. A break signal closes the requester as a cancel
// (RequestFile) or abandons the write (write_png), which then says so on the error output.
#include "ui/save_view.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "view/export_image.h"
#include "picture/argb_image.h"
#include "picture/png_writer.h"
#include "picture/save_dialog.h"

namespace {

char name_buffer[name_buffer_size];

// One line on the error output for a save that did not happen, in the form "FILE: reason".
void report_failed_save(const std::string& file_name, const std::string& reason) {
  std::fprintf(stderr, "%s: %s\n", file_name.c_str(), reason.c_str());
}

// The line for a save that a break signal abandoned; the program is on its way out.
void report_interrupted_save(const char* file_name) {
  std::fprintf(stderr, "interrupted while saving %s\n", file_name);
}

}  // namespace

void save_view() {
  std::string unfit_name;
  if (!ask_file_name("Please select filename to save", name_buffer, remembered_drawer, false,
                     &unfit_name)) {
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
