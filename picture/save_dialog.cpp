// The save requester: the asl file requester, set up with the title, the
// remembered drawer and a height of 400 (and, for a file, the PNG filter, the
// PNG extension for a name without one, and the proposed name), and the
// chosen drawer and file name joined into one path.
//
// Unlike a plain join, a path that does not fit into the name buffer counts as
// a cancel, so that a save never goes to a truncated or unrelated name.
#include "picture/save_dialog.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "platform/asl.h"
#include "platform/dos.h"
#include "platform/exec.h"
#include "platform/utility.h"

char remembered_drawer[name_buffer_size] = "PROGDIR:";

namespace {

constexpr char png_filter[] = "PNG pictures (*.png)";

struct library_closer {
  void operator()(Library* library) const { CloseLibrary(library); }
};

struct request_freer {
  void operator()(FileRequester* request) const { FreeAslRequest(request); }
};

}  // namespace

bool ask_file_name(const char* title, char* name_buffer, char* drawer, bool drawers_only,
                   std::string* unfit_name, const char* proposed_name) {
  const char* const starting_drawer = drawer != nullptr ? drawer : "PROGDIR:";

  const std::unique_ptr<Library, library_closer> asl(OpenLibrary("asl.library", 0));
  if (!asl) return false;

  // The drawers-only tag is in the list only when asked for, the name's tags only for a file.
  const auto for_a_file = [drawers_only](Tag tag) { return drawers_only ? TAG_IGNORE : tag; };
  const TagItem tags[] = {
      {ASLFR_TitleText, to_iptr(title)},
      {ASLFR_InitialDrawer, to_iptr(starting_drawer)},
      {ASLFR_InitialHeight, 400},
      {drawers_only ? ASLFR_DrawersOnly : TAG_IGNORE, 1},
      {for_a_file(requester_name_filter), to_iptr(png_filter)},
      {for_a_file(requester_default_extension), to_iptr("png")},
      {proposed_name != nullptr ? for_a_file(requester_proposed_name) : TAG_IGNORE,
       to_iptr(proposed_name)},
      {TAG_DONE, 0},
  };
  const std::unique_ptr<FileRequester, request_freer> request(
      static_cast<FileRequester*>(AllocAslRequest(ASL_FileRequest, tags)));
  if (!request) return false;
  if (!RequestFile(request.get())) return false;

  // Join drawer and file apart from the caller's buffers, which change only
  // when the whole path fits.
  char joined[name_buffer_size];
  const std::size_t drawer_length = std::strlen(request->fr_Drawer);
  const auto does_not_fit = [&] {
    if (unfit_name != nullptr) {
      *unfit_name = request->fr_Drawer;
      if (!drawers_only) *unfit_name += std::string("/") + request->fr_File;
    }
    return false;
  };
  if (drawer_length >= name_buffer_size) return does_not_fit();
  std::memcpy(joined, request->fr_Drawer, drawer_length + 1);
  if (!drawers_only && !AddPart(joined, request->fr_File, name_buffer_size)) return does_not_fit();

  std::memcpy(name_buffer, joined, std::strlen(joined) + 1);
  if (drawer != nullptr) std::memcpy(drawer, request->fr_Drawer, drawer_length + 1);
  return true;
}
