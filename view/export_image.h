// What the S key saves, as an image: the whole picture in render mode 0, the current view in
// modes 1 and 2.
#pragma once

#include "picture/argb_image.h"

// Fills image with the picture at its own size (mode 0) or the view exactly as the render step
// shows it (modes 1 and 2): the orientation that the last render step gave the environments and
// the current focal length; no pending tone change is applied and the display buffer is not
// touched. Each pixel's bytes are 1, red, green, blue. Anything but made leaves image empty;
// no stand-in image is made.
enum class export_outcome {
  made,
  // An empty picture, no display buffer in modes 1 and 2, or another mode.
  nothing_to_save,
  // The pixels cannot be allocated, or their size does not fit.
  out_of_memory,
};
export_outcome render_export_image(argb_image& image);

// The same through the straight per-pixel loops on the calling thread: the reference that
// render_export_image equals byte for byte, kept for tests and benchmarks.
export_outcome render_export_image_reference(argb_image& image);

// Releases the pixels of an image from render_export_image; an empty image is left alone.
void release_export_image(argb_image& image);
