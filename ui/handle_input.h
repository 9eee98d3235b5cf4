// The input handling of the display area: raw keys change the view or save it; a drag with
// the left button and the wheel change it as the matching keys do.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/intuition.h"

// Handles one MUIM_HandleInput of the display area (class cl, object obj); the message goes
// on to the superclass in every case, and its result is returned.
IPTR handle_input(IClass* cl, Object* obj, Msg msg);

// Lets go of a view that a drag holds, so that a window opened again starts without one; the
// display area's cleanup runs it.
void drop_grab();

// The raw key codes that the key tables act on, each once.
std::vector<std::uint16_t> handled_key_codes();
