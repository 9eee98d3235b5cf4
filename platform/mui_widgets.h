// The Qt widgets behind MUI objects: an area object's widget paints by sending MUIM_Draw, a
// window's widget turns window-system events and keys into input messages on its port.
#pragma once

#include <QPointF>
#include <QSize>
#include <QWidget>
#include <cstdint>

#include "platform/exec.h"
#include "platform/intuition.h"
#include "platform/muimaster.h"

class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QKeyEvent;
class QMouseEvent;
class QWheelEvent;

namespace mui {

// Device pixels per Qt pixel where the widget is shown.
double device_ratio(const QWidget& widget);

// Shows an area object: its sizes come from MUIM_AskMinMax (or from the layout of a group),
// and every paint is a MUIM_Draw with the painter in the object's raster port.
//
// An object's sizes, its box and its drawing are in device pixels, Qt's widgets in Qt's own
// pixels: with a device pixel ratio above 1 the widget takes the Qt pixels that hold the
// object's sizes, and the painter draws in device pixels. At its default size the box is the
// default size exactly, even where that is not a whole number of Qt pixels.
class area_widget : public QWidget {
 public:
  explicit area_widget(Object* owner);

  // The object's sizes as the widget's minimum, maximum and preferred size.
  void set_sizes(const MUI_MinMax& sizes);
  // The sizes last given, in device pixels.
  const MUI_MinMax& sizes() const { return sizes_; }

  // The widget's rectangle in device pixels at its own origin: the object's mad_Box.
  IBox device_box() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Keeps the object's box at the widget's size, for the object's input handling as much as
  // for its drawing.
  void resizeEvent(QResizeEvent* event) override;

 private:
  Object* owner_;
  MUI_MinMax sizes_ = {};
};

// A window: its events become input messages on the port, keys as raw keys of key positions,
// the mouse's buttons and moves (with a button held, IDCMP_MOUSEMOVE, else pointer_hover) with the
// pointer's place in the window's device pixels, its leaving the window (pointer_leave), the
// wheel as raw keys of its own codes, one for each whole notch turned, and a dropped file as a
// message of its own class (file_drop.h).
class window_widget : public QWidget {
 public:
  explicit window_widget(MsgPort* port);

  // From now on a return of the window onto the screen (an exposure) is an IDCMP_CHANGEWINDOW
  // message; wants the window's native window, which showing it makes.
  void watch_exposure();

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // A file dropped from a file manager: its path kept (file_drop.h) and a message posted.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void post_key(const QKeyEvent& key);
  void post_button(const QMouseEvent& mouse);
  void post_wheel(const QWheelEvent& wheel);
  void post(std::uint32_t message_class, std::uint16_t code, QPointF place = {});

  MsgPort* port_;
  bool scan_codes_ = false;
  int wheel_turned_ = 0;  // angle units short of a whole notch, either way
};

}  // namespace mui
