// The save flow of the S key: the whole picture (render mode 0) or the current view (modes 1
// and 2) written as a PNG file named in the file requester.
#pragma once

// Asks for the file name, renders what is to be saved into an export image and writes it.
// A cancelled requester, an empty picture, a missing display buffer or an export image that
// cannot be allocated end the save without writing anything. The screen is not rendered again.
void save_view();
