// The program's main routine: arguments, start-up, the event loop and teardown.
#pragma once

#include <cstdint>

#include "platform/exec.h"
#include "platform/intuition.h"

// The two libraries the main routine opens itself; the display area draws through the second.
extern Library* MUIMasterBase;
extern Library* CyberGfxBase;

// The object tree; the application owns everything below it.
extern Object* application_object;
extern Object* window_object;
extern Object* group_object;
extern Object* text_object;
extern Object* display_area_object;

// The signal mask exchanged with the application in the event loop.
extern std::uint32_t wait_signals;

// A keyword's number as atoi reads it (leading blanks, an optional sign, digits; anything else
// gives 0), except that a value beyond the range of int32 counts as that range's end.
std::int32_t keyword_value(const char* text);

// Scans all argc arguments for "width" and "height", each followed by its value, and sets
// display_width and display_height from them. A keyword with no argument after it is ignored;
// argv is never read at or beyond argc.
void scan_keywords(int argc, char** argv);

// Builds the object tree inside out around a display area of display_area_class: the text line
// above the display area and the status line (status_line_object) below it in a group, the window with its identifier and a title naming the
// picture file picture_name (window_title.h), the application;
// the window's close gadget ends the event loop, and the display area covers its inner rectangle
// itself. Sets the objects' globals and returns the application, or nullptr when the tree could
// not be made (each object that fails disposes of what it was given).
Object* create_application(const char* picture_name);

// Disposes of the object tree and forgets its objects.
void dispose_application();

// Runs the program; argv[0] is the program's name, argv[1] the picture file. A lone --help or
// --version, when no file in the current folder has that name, prints the usage or the version
// on standard output instead. Returns the process status: 0 (also after --help and --version);
// -1 when the picture cannot be opened or read; 1 when no picture is named, no display can be
// had, or the view's buffer cannot be allocated.
int main_routine(int argc, char** argv);
