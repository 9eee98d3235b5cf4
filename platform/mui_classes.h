// The class files of muimaster.library as the others see them: the dispatchers, which the
// registry in muimaster.cpp makes into the public classes, and the steps that one class runs
// for another.
#pragma once

#include "platform/intuition.h"

namespace mui {

IPTR notify_dispatcher(IClass* cl, Object* obj, Msg msg);
IPTR area_dispatcher(IClass* cl, Object* obj, Msg msg);
IPTR group_dispatcher(IClass* cl, Object* obj, Msg msg);
IPTR text_dispatcher(IClass* cl, Object* obj, Msg msg);
IPTR window_dispatcher(IClass* cl, Object* obj, Msg msg);
IPTR application_dispatcher(IClass* cl, Object* obj, Msg msg);

// Asks every object of the tree for its sizes and gives them to its widget; a group's sizes
// come from its layout (area_class.cpp). A window runs it as it opens.
void size_tree(Object* root);
// Lays the groups of the tree out again after their children's sizes changed.
void lay_out_tree(Object* root);

// Sizes the window's tree and fits it to the screen that the window opens on, sizes the window
// and puts it where it was kept, before it shows; again once the window system has framed it
// (window_placement.cpp).
void place_window(Object* window);
// Notes the window's place and size once it shows.
void note_opened_place(Object* window);
// Keeps the window's place and size for its next opening, in this run or a later one, unless
// they are what they were when it opened.
void keep_window_place(Object* window);

// Hands one input message of the window to its objects (window_class.cpp); the application
// runs it for every message that its windows' ports hold.
void dispatch_window_input(Object* window, IntuiMessage& message);

// Frees the public classes that no object and no subclass uses any more (muimaster.cpp); the
// last CloseLibrary of muimaster.library runs it, and the next use makes them again.
void free_public_classes();

}  // namespace mui
