// Another picture in the same window: a file chosen in the open requester or dropped on the
// window, the next or previous picture of the folder, and the shown file read again when it has
// been rewritten.
//
// The view keeps its mode, yaw, pitch, field of view and size; the tone starts afresh, as at
// the start (the display tone on the new store, no brightness step pending). A file that cannot
// be read leaves the shown picture as it is and says why in one line "FILE: reason" on the
// standard error; the program goes on. A stop request that cuts the reading short leaves the
// picture too, says "interrupted while reading FILE", and keeps the break pending, so that the
// event loop ends the program as during the start-up's load.
#pragma once

#include <string>

#include "platform/intuition.h"

// What became of a request for another picture.
enum class switch_result {
  shown,        // the new picture is shown
  refused,      // the file could not be opened or read; the old picture stays
  interrupted,  // a stop request ended the reading; the old picture stays
};

// Reads file_name into a store of its own while the old picture stays shown, and only once it is
// accepted releases the old store and puts the new one in its place: the peak is the two stores
// and the reader's own working memory. window (null: none) gets the new picture's title.
// Afterwards the new file is the one watched for rewrites (file_watch.h) and the one the folder
// keys step from.
// A refusal's reason (the text of its line after "FILE: ") goes to reason, when given.
switch_result show_picture_file(const std::string& file_name, Object* window,
                                std::string* reason = nullptr);

// Page Down (step 1) and Page Up (step -1): the next or previous readable picture of the folder
// by name (folder_neighbours.h), wrapping around. The step goes from the last file that a step
// tried, so that a file that cannot be read is passed over by the next press instead of being
// tried again; with no other picture in the folder nothing happens.
void show_neighbour_picture(int step, Object* window);

// The shown file read again after a rewrite, the view kept.
void reload_shown_picture(Object* window);

// The file that the folder keys step from: the shown picture's, or the last one they tried.
const std::string& browse_position();
