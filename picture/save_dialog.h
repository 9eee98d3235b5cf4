// The save requester: asks the user for the name of the file to save.
#pragma once

#include <cstddef>
#include <string>

// Size of the name buffer that receives the chosen path, including the NUL.
inline constexpr std::size_t name_buffer_size = 2000;

// The drawer that the next request starts in: "PROGDIR:" (the program's own
// folder) at start, then the drawer of the last confirmed request. It has
// room for name_buffer_size bytes.
extern char remembered_drawer[name_buffer_size];

// Shows the file requester titled title, starting in drawer (in
// the program's folder when it is null). When the user confirms, stores the
// chosen drawer joined with the file name (the drawer alone with
// drawers_only) in name_buffer, which has room for name_buffer_size bytes,
// copies the chosen drawer into drawer (when given), and returns true.
//
// A cancel, a requester that cannot be had, or a path that does not fit into
// name_buffer_size bytes returns false and leaves name_buffer and
// drawer as they were: never a truncated name. drawer, when given, has
// room for name_buffer_size bytes; the save flow passes remembered_drawer.
// A chosen path that does not fit is stored whole in unfit_name, when given,
// so that the caller can say which name was refused.
//
// A file request offers PNG pictures ("PNG pictures (*.png)"), gives a chosen
// name without an extension ".png", and proposes proposed_name, when given, in
// its name field.
bool ask_file_name(const char* title, char* name_buffer, char* drawer, bool drawers_only,
                   std::string* unfit_name = nullptr, const char* proposed_name = nullptr);
