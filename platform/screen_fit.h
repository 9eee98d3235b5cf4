// Fitting windows to screens: the arithmetic, apart from any widget or screen.
#pragma once

#include <QRect>
#include <QSize>
#include <vector>

// The largest width x height in whole pixels with shape's aspect ratio that fits in room: one
// side fills room, the other is the nearest whole number to the ratio that still fits, and
// neither is below 1. Shape itself when it fits already; shape's sides are at least 1.
QSize largest_fitting(QSize shape, QSize room);

// The inside, in device pixels, that an object of shape (its inside's own size) is given when it
// is shrunk to let its window fit room: the largest size of shape that, with the object's frame
// (its border's total width and height) and what the rest of the window takes beside the
// object (beside, in Qt's pixels, as room is), stays within room at ratio device pixels per Qt
// pixel. A shape too thin to keep at whole pixels has at least 1 pixel in its short direction;
// shape itself when it fits.
QSize fitted_inside(QSize shape, QSize frame, QSize beside, QSize room, double ratio);

// The wanted size, no larger than room and no smaller than minimum (the minimum wins when the
// two disagree).
QSize bounded_size(QSize wanted, QSize minimum, QSize room);

// The index of the area that shares the most pixels with frame, or -1 when frame meets none.
int most_covered_area(const QRect& frame, const std::vector<QRect>& areas);
