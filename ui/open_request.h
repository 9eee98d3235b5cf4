// The two ways of naming another picture for the window: the O key's open requester and a file
// dropped on the window.
#pragma once

#include "platform/intuition.h"

// The open requester's title.
inline constexpr char open_requester_title[] = "Please select a picture to open";

// What the open requester offers first: the names of the readable formats; "All files" next.
inline constexpr char open_name_filter[] =
    "Pictures (*.hdr *.pic *.rgbe *.exr *.pfm *.png *.jpg *.jpeg *.bmp);;All files (*)";

// Shows the open requester in the shown picture's folder and shows the chosen file
// (picture_switch.h) in window; a cancel does nothing.
void open_requested_picture(Object* window);

// Shows the file of the oldest drop not yet taken (file_drop.h) in window.
void open_dropped_picture(Object* window);
