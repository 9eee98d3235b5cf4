// Another picture named by the user: through the open requester, or by a drop on the window.
#include "ui/open_request.h"

#include <cstdint>
#include <string>

#include "platform/asl.h"
#include "platform/failure_notice.h"
#include "platform/file_drop.h"
#include "ui/folder_neighbours.h"
#include "ui/picture_switch.h"

namespace {

// Opens in the folder of the file that the folder keys step from, so that O after some Page Down
// presses starts where the user is.
std::string starting_folder() {
  const std::string folder = folder_of(browse_position());
  return folder.empty() ? "." : folder;
}

// The file the user named, in window; a refusal is shown in a notice as well.
void open_named(const std::string& file_name, Object* window) {
  std::string reason;
  if (show_picture_file(file_name, window, &reason) == switch_result::refused)
    show_failure_notice(open_failure_notice_title,
                        ("Couldn't open " + file_name + "\n" + reason).c_str());
}

}  // namespace

void open_requested_picture(Object* window) {
  const std::string folder = starting_folder();
  const TagItem tags[] = {
      {ASLFR_TitleText, reinterpret_cast<std::uintptr_t>(open_requester_title)},
      {ASLFR_InitialDrawer, reinterpret_cast<std::uintptr_t>(folder.c_str())},
      {ASLFR_InitialHeight, 400},
      {requester_for_opening, 1},
      {requester_name_filter, reinterpret_cast<std::uintptr_t>(open_name_filter)},
      {TAG_DONE, 0}};
  void* request = AllocAslRequest(ASL_FileRequest, tags);
  if (request == nullptr) return;
  std::string chosen;
  auto* file_request = static_cast<FileRequester*>(request);
  if (RequestFile(file_request)) chosen = path_in(file_request->fr_Drawer, file_request->fr_File);
  FreeAslRequest(request);
  if (!chosen.empty()) open_named(chosen, window);
}

void open_dropped_picture(Object* window) {
  const std::string dropped = take_dropped_file();
  if (!dropped.empty()) open_named(dropped, window);
}
