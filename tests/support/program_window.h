// The program's window in a test's own process, on Qt's offscreen platform: the object tree that
// the main routine's own function builds (the text line above a display area of
// display_area_class, the window's title and identifier, the application's base, the close
// gadget), and what the tests ask of it. The main routine's globals (application_object,
// window_object, group_object, text_object, display_area_object) name its objects while it
// exists.
#pragma once

#include <QRect>
#include <QWidget>

#include "app/main_routine.h"

// The picture file name that the window's title is made from.
inline constexpr char program_window_picture[] = "/pictures/of the sky/probe.hdr";

// Builds the tree; false when it could not be made. Wants muimaster.library open and
// display_area_class created. The window has an identifier: its place and size are kept in the
// user's configuration folder (see scratch_settings).
bool build_program_window();

// Disposes of the tree; nothing when there is none.
void dispose_program_window();

QWidget* program_window_widget();

// Opens the window and handles the events that its showing queued; false when it was never
// exposed.
bool open_program_window();

// The display area's inner rectangle (the view) in window coordinates.
QRect inner_rectangle();
