// The display area: the custom area class that shows the display buffer and takes the keys and
// the mouse.
#pragma once

#include "platform/muimaster.h"

// Bytes of instance data per object; the methods never touch them.
inline constexpr std::size_t display_area_data_size = 44;

// Created over "Area.mui" by the main routine and deleted at teardown.
extern MUI_CustomClass* display_area_class;

// The class's dispatcher: reserves room for the view, blits the display buffer scaled to the
// inner rectangle, asks for raw keys and the mouse's buttons and moves (with a button held or
// not, and its leaving the window) between setup and cleanup, hands input to handle_input and
// tells the status line where the pointer is.
IPTR display_area_dispatcher(IClass* cl, Object* obj, Msg msg);
