// What the S key saves, as an image: the whole picture in render mode 0, the current view in
// modes 1 and 2.
#pragma once

#include "picture/argb_image.h"

// Fills image with the picture at its own size (mode 0) or the view exactly as the render step
// shows it (modes 1 and 2): the orientation that the last render step gave the environments and
// the current focal length; no pending tone change is applied and the display buffer is not
// touched. Each pixel's bytes are 1, red, green, blue. False, with image left empty, when there
// is nothing to save (an empty picture, no display buffer in modes 1 and 2, another mode) or the
// pixels cannot be allocated; then no stand-in image is made.
bool render_export_image(argb_image& image);

// Releases the pixels of an image from render_export_image; an empty image is left alone.
void release_export_image(argb_image& image);
