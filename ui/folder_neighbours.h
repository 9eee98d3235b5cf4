// The pictures beside the shown one: the readable names of its folder in name order, and the
// next or previous of them, wrapping around at either end.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Whether the name ends in the extension of a picture format the loader reads: .hdr .pic .rgbe
// .exr .pfm .png .jpg .jpeg .bmp, in any mix of upper and lower case. The loader itself goes by
// the file's first bytes; the name only chooses which files a browse offers.
bool readable_picture_name(std::string_view name);

// The names (no folder) of the regular files in folder with a readable picture name, sorted by
// their bytes (the order of `LC_ALL=C ls`). Links count by what they point at. Empty when the
// folder cannot be read; "" stands for the current folder.
std::vector<std::string> readable_names_in(const std::string& folder);

// The name that follows current (step 1) or precedes it (step -1) in sorted_names, wrapping
// from the last name to the first and back. current need not be among them (a file that was
// removed, or one named otherwise): its neighbours are then the names that would sit on either
// side of it. Empty when sorted_names holds no name other than current.
std::string neighbour_name(const std::vector<std::string>& sorted_names, const std::string& current,
                           int step);

// The folder part of a path ("" for a bare name, "/" for a name in the root) and its last part.
std::string folder_of(const std::string& path);
std::string last_part_of(const std::string& path);

// The path of name in folder, as folder_of and last_part_of split it.
std::string path_in(const std::string& folder, const std::string& name);
