// The two ways of naming another picture for the window: the O key's open requester and a file
// dropped on the window.
#pragma once

#include "platform/intuition.h"

// The open requester's title.
inline constexpr char open_requester_title[] = "Please select a picture to open";

// What the open requester offers first: the names of the readable formats; "All files" next.
inline constexpr char open_name_filter[] =
    "Pictures (*.hdr *.pic *.rgbe *.exr *.pfm *.png *.jpg *.jpeg *.bmp);;All files (*)";

// The title of the notice that tells of a chosen or dropped file that does not read.
inline constexpr char open_failure_notice_title[] = "Open failed \u2014 Glowpeek";

// Shows the open requester in the shown picture's folder and shows the chosen file
// (picture_switch.h) in window; a cancel does nothing. A file that does not read is told twice:
// its line on the standard error, and a notice in the window (open_failure_notice_title, the
// text "Couldn't open FILE" and the reason on a line below), which a program started from a file
// manager only has. The folder keys and a rewrite tell the line alone: a browse past a file that
// does not read, or a renderer's half-written frame, is no reason to stop the user.
void open_requested_picture(Object* window);

// Shows the file of the oldest drop not yet taken (file_drop.h) in window, told as for the
// requester when it does not read.
void open_dropped_picture(Object* window);
