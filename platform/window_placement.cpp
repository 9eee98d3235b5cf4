// Where a window opens and how large: on the screen where it was kept, at its kept place and
// size, never larger than that screen's available area. A kept place on no screen is not kept
// to.
//
// A window whose default size does not fit the screen has its objects that can grow both ways
// (maximum beyond minimum in width and height, like a picture's view) shrunk to the largest
// size of their default's shape that lets the framed window fit; that size is then their
// default, and their minimum where the minimum was larger. Unlike a toolkit that opens such a
// window past the screen's edges, the window always fits; what an object draws into the smaller
// box is its own affair.
#include <QGuiApplication>
#include <QLayout>
#include <QMargins>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "platform/mui_classes.h"
#include "platform/mui_parts.h"
#include "platform/mui_widgets.h"
#include "platform/saturating_add.h"
#include "platform/screen_fit.h"
#include "platform/window_settings.h"

namespace mui {

namespace {

// What the window's inside may take of the screen: its available area less the frame that the
// window system puts around the window (none known before the window first shows).
QSize room_on(const QScreen& screen, const QWidget& widget) {
  const QWindow* handle = widget.windowHandle();
  const QMargins frame = handle != nullptr ? handle->frameMargins() : QMargins();
  return screen.availableGeometry().size().shrunkBy(frame).expandedTo(QSize(1, 1));
}

// Shrinks the objects that can grow both ways, each to the largest size of its default's shape
// that leaves the window within room. The rest of the window keeps its size, so each such object
// gets what room leaves of the window beside it.
void fit_tree(Object* root, QWidget& widget, QSize room) {
  widget.layout()->activate();
  const QSize wanted = widget.sizeHint().expandedTo(widget.minimumSize());
  const bool window_fits = wanted.width() <= room.width() && wanted.height() <= room.height();
  for (Object* obj : tree_of(root)) {
    if (is_kind_of(obj, group_class)) continue;
    area_state& area = area_of(obj);
    const MUI_MinMax sizes = area.widget->sizes();
    if (sizes.MaxWidth <= sizes.MinWidth || sizes.MaxHeight <= sizes.MinHeight) continue;
    const QSize frame(area.data.mad_subwidth, area.data.mad_subheight);
    const QSize inside(sizes.DefWidth - frame.width(), sizes.DefHeight - frame.height());
    if (inside.width() < 1 || inside.height() < 1) continue;
    // The window's size says nothing of an object past the sizes that Qt's widgets hold
    // (16777215 pixels): Qt leaves such a widget without a size. The object's own size does.
    const double ratio = device_ratio(*area.widget);
    if (window_fits && sizes.DefWidth <= room.width() * ratio &&
        sizes.DefHeight <= room.height() * ratio)
      continue;
    // What the rest of the window takes beside the object, measured with the object as large as
    // the room: that decides the window's width and height, and stays within what Qt's sizes
    // hold.
    MUI_MinMax probe = sizes;
    probe.MinWidth = probe.DefWidth = static_cast<std::int32_t>(std::floor(room.width() * ratio));
    probe.MinHeight = probe.DefHeight =
        static_cast<std::int32_t>(std::floor(room.height() * ratio));
    probe.MaxWidth = std::max(probe.MaxWidth, probe.MinWidth);
    probe.MaxHeight = std::max(probe.MaxHeight, probe.MinHeight);
    area.widget->set_sizes(probe);
    lay_out_tree(root);
    widget.layout()->activate();
    const QSize beside = widget.minimumSize() - area.widget->minimumSize();
    const QSize fitted = fitted_inside(inside, frame, beside, room, ratio);
    MUI_MinMax shrunk = sizes;
    shrunk.DefWidth = fitted.width() + frame.width();
    shrunk.DefHeight = fitted.height() + frame.height();
    shrunk.MinWidth = std::min(shrunk.MinWidth, shrunk.DefWidth);
    shrunk.MinHeight = std::min(shrunk.MinHeight, shrunk.DefHeight);
    area.widget->set_sizes(shrunk);
  }
  lay_out_tree(root);
  widget.layout()->activate();
}

// The rectangle of a kept window, its far edges held at the end of the range.
QRect frame_of(const kept_window& kept) {
  const QSize size = kept.size.expandedTo(QSize(1, 1));
  return QRect(kept.place, QPoint(saturating_add(kept.place.x(), size.width() - 1),
                                  saturating_add(kept.place.y(), size.height() - 1)));
}

}  // namespace

void place_window(Object* obj) {
  window_state& window = window_of(obj);
  QWidget& widget = *window.widget;
  const std::optional<kept_window> kept = kept_window_of(window.base, window.id);

  // The screen of the kept place; a place on no screen any more is not kept to.
  const QList<QScreen*> screens = QGuiApplication::screens();
  std::vector<QRect> areas;
  for (const QScreen* screen : screens) areas.push_back(screen->availableGeometry());
  const int kept_on = kept ? most_covered_area(frame_of(*kept), areas) : -1;
  const QScreen* screen = kept_on >= 0 ? screens[kept_on] : widget.screen();
  if (screen == nullptr) return;

  // From the objects' own sizes each time, so that a second fitting starts from their shapes.
  const QSize room = room_on(*screen, widget);
  size_tree(window.root);
  fit_tree(window.root, widget, room);
  const bool kept_size = kept && !window.default_size_first;
  widget.resize(
      bounded_size(kept_size ? kept->size : widget.sizeHint(), widget.minimumSize(), room));
  if (kept_on >= 0) widget.move(kept->place);
}

void note_opened_place(Object* obj) {
  window_state& window = window_of(obj);
  window.opened_place = window.widget->pos();
  window.opened_size = window.widget->size();
}

void keep_window_place(Object* obj) {
  const window_state& window = window_of(obj);
  if (window.id == 0) return;
  // Where and as large as it opened, it has nothing new to keep: a file that could not be read
  // is left alone then, and a missing one stays missing.
  // A full-screen window keeps where and how large it was before.
  const bool full_screen = window.widget->isFullScreen();
  const QPoint place = full_screen ? window.normal_place : window.widget->pos();
  const QSize size = full_screen ? window.normal_size : window.widget->size();
  if (place == window.opened_place && size == window.opened_size) return;
  keep_window(window.base, window.id, {place, size});
}

}  // namespace mui
