// Drawing over a finished blit, in the same paint: panels of text in a translucent dark box,
// an image of marks laid over a rectangle, and a ring around a point. Our own calls, in the raster
// port's device pixels like the blit; each draws nothing without a paint in progress.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/graphics.h"

// A rectangle in the port's device pixels.
struct overlay_box {
  std::int32_t left = 0, top = 0, width = 0, height = 0;
};

// Where a text panel goes in its box.
enum class panel_place : std::uint8_t { top_left, centre };

// The lines in a fixed-width font (so that columns of spaces line up), white on a translucent
// dark box just large enough for them, placed in within and clipped to it.
void draw_text_panel(RastPort* port, const overlay_box& within, panel_place place,
                     const std::vector<std::string>& lines);

// width x height pixels of 0xAARRGGBB, scaled without smoothing to the rectangle to: a pixel of
// alpha 0 leaves what is under it, one of alpha 255 covers it.
void draw_mark_image(RastPort* port, const std::uint32_t* pixels, std::int32_t width,
                     std::int32_t height, const overlay_box& to);

// A ring, white inside black so that it shows on any picture, around the rectangle around
// (the pixels it encloses stay visible), clipped to within.
void draw_marker_ring(RastPort* port, const overlay_box& around, const overlay_box& within);
