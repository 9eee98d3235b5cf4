// The status line under the view: its text object, what it knows of the picture and the pointer,
// and the update that sets its text (status_line.h) after a frame or a move of the pointer.
//
// The update runs outside the render step, from the event loop once a pass is done. It first
// compares the few values that the line shows (the view state, the brightness steps, the picture's
// store and size, the pointer's place) with those of the last update, and only when one of them
// changed does it look up the pixel under the pointer, build the text and hand it to the object.
#pragma once

#include "platform/intuition.h"

// A text object of its own below the display area (main_routine.cpp builds it with
// text_any_width, so that no text changes the window's size); null while there is no window.
extern Object* status_line_object;

// From now on the line describes the picture in the viewed picture: its file as the command line
// named it, its format, and the exposure of the display tone it was given (gamma 1/2.2). The
// brightness steps start again from 0 and the next update sets the text whatever it was.
void show_status_of_picture(const char* file_name, const char* format, float display_exposure);

// Notes where the pointer is from an input message of the display area (area): a move, with or
// without a button, or a press of one puts it at the message's place; its leaving the window takes
// it off the view. Other messages are passed over.
void note_pointer(Object* area, const IntuiMessage& input);

// Sets the line's text when anything that it shows has changed since the last update.
void update_status_line();
