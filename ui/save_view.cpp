// The save flow: the requester first, then the export image of the picture or of the view,
// written through write_png and released.
#include "ui/save_view.h"

#include "app/export_image.h"
#include "picture/argb_image.h"
#include "picture/png_writer.h"
#include "picture/save_dialog.h"

namespace {

char name_buffer[name_buffer_size];

}  // namespace

void save_view() {
  if (!ask_file_name("Please select filename to save", name_buffer, remembered_drawer, false))
    return;

  argb_image image{0, 0, nullptr};
  if (!render_export_image(image)) return;
  // write_png leaves an earlier file intact when it fails and reports nothing to the user;
  // neither does the save flow.
  write_png(image, name_buffer, false);
  release_export_image(image);
}
