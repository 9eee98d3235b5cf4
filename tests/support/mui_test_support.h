// What tests see of the MUI classes beyond the program's own calls: the Qt widgets behind the
// objects, to drive them with events and read back what they painted.
#pragma once

#include "platform/muimaster.h"

class QWidget;

// The widget that shows an area or window object; null for other objects.
QWidget* mui_widget_of(Object* obj);
