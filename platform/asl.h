// asl.library: the file requester, shown as Qt's own modal file dialog.
//
// A request is allocated with a tag list, shown with RequestFile, and freed
// with FreeAslRequest. The chosen drawer and file name are read from
// fr_Drawer and fr_File after a confirmed request.
#pragma once

#include <cstdint>

#include "platform/utility.h"

// Request types of AllocAslRequest.
inline constexpr std::uint32_t ASL_FileRequest = 0;

// Tags of a file request.
inline constexpr Tag ASLFR_TitleText = 0x80080001;      // const char*: the window title
inline constexpr Tag ASLFR_InitialHeight = 0x80080006;  // the window height in pixels
inline constexpr Tag ASLFR_InitialDrawer = 0x80080009;  // const char*: the drawer shown first
inline constexpr Tag ASLFR_DrawersOnly = 0x8008002F;    // non-zero: offer drawers only
// Tags of our own, numbered apart from the ones above.
inline constexpr Tag requester_proposed_name = 0x80470001;  // const char*: the name field's text
// const char*: the one filter offered, as "Description (*.ext)"
inline constexpr Tag requester_name_filter = 0x80470002;
// const char*: the extension (without its dot) that a chosen name without one gets
inline constexpr Tag requester_default_extension = 0x80470003;
// non-zero: a requester for opening an existing file, not for saving one. Its name filter may
// list several filters separated by ";;", the first offered first; their patterns match names
// in any case.
inline constexpr Tag requester_for_opening = 0x80470004;

// The part of a file request that callers read. After a confirmed request
// fr_Drawer holds the chosen drawer as an absolute path and fr_File the file
// name within it (empty when drawers only were offered). Both are owned by the
// request and stay valid until the next RequestFile or FreeAslRequest.
struct FileRequester {
  char* fr_File;
  char* fr_Drawer;
};

// Allocates a request of the given type, set up from a tag list that ends
// with TAG_DONE (null for none). Unknown tags are ignored. Null for an
// unknown type or when memory runs out.
void* AllocAslRequest(std::uint32_t type, const TagItem* tags);

// Shows the requester and waits until the user confirms or cancels. The
// drawer name "PROGDIR:" (alone or followed by a path) stands for the folder
// that holds the program. A proposed name stands selected in the name field,
// so that typing replaces it. A chosen name whose last part has no extension
// gets the default extension, before the requester asks whether to replace
// an existing file of that name, which it does before it confirms.
// True when the user confirmed; false on a cancel or when no Qt application
// exists to show the dialog. A Ctrl-C break (pending before, or arriving while
// the requester is open) is a cancel and stays pending. A close request of
// the program's window made meanwhile takes effect after the requester closes.
bool RequestFile(FileRequester* requester);

// Frees a request from AllocAslRequest; null is allowed.
void FreeAslRequest(void* requester);
