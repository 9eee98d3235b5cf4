// What the save requester proposes: the folder that the first requester of a run opens in, and
// the name in its name field, both from the picture file's name.
#pragma once

#include <string>

// The folder of picture_file_name (relative names taken from the current folder) when the user
// may create files in it; else the current folder when the user may; else home_folder. An
// absolute path.
std::string first_save_folder(const std::string& picture_file_name, const std::string& home_folder);

// The user's home folder: HOME, else the password database's entry, else "/".
std::string home_folder();

// The picture's own name without its extension, followed by "_view.png" for a view, or by ".png"
// for the whole picture: "probe.hdr" proposes "probe_view.png" and "probe.png". A name that
// begins with its only dot (".hdr") has no extension.
std::string proposed_save_name(const std::string& picture_file_name, bool whole_picture);
