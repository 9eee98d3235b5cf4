// The key handling of the display area: raw keys change the view or save it.
#pragma once

#include "platform/intuition.h"

// Handles one MUIM_HandleInput of the display area (class cl, object obj); the message goes
// on to the superclass in every case, and its result is returned.
IPTR handle_input(IClass* cl, Object* obj, Msg msg);
