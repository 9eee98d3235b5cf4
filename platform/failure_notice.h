// A failure told in the program's window: a modal message box that the user dismisses.
#pragma once

// The title of a failure notice's window unless another is given.
inline constexpr char failure_notice_title[] = "Save failed \u2014 Glowpeek";

// Shows text in a warning box over the active window and waits until the user dismisses it
// (OK, Return, Escape or its close gadget). Nothing is shown when no Qt application exists or a
// Ctrl-C break is pending; a break arriving while it is shown closes it and stays pending. A
// close request of the program's window made meanwhile takes effect after the box closes.
void show_failure_notice(const char* text);

// The same, with a title of the caller's.
void show_failure_notice(const char* title, const char* text);
