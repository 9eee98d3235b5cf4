// The Qt widgets behind MUI objects: an area object's widget paints by sending MUIM_Draw, a
// window's widget turns window-system events and keys into input messages on its port.
#pragma once

#include <QSize>
#include <QWidget>
#include <cstdint>

#include "platform/exec.h"
#include "platform/intuition.h"
#include "platform/muimaster.h"

class QKeyEvent;

namespace mui {

// Shows an area object: its sizes come from MUIM_AskMinMax (or from the layout of a group),
// and every paint is a MUIM_Draw with the painter in the object's raster port.
class area_widget : public QWidget {
 public:
  explicit area_widget(Object* owner);

  // The object's sizes as the widget's minimum, maximum and preferred size.
  void set_sizes(const MUI_MinMax& sizes);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Object* owner_;
  QSize default_size_;
};

// A window: its events become input messages on the port, keys as raw keys of key positions.
class window_widget : public QWidget {
 public:
  explicit window_widget(MsgPort* port);

 protected:
  bool event(QEvent* event) override;

 private:
  void post_key(const QKeyEvent& key);
  void post(std::uint32_t message_class, std::uint16_t code);

  MsgPort* port_;
  bool scan_codes_ = false;
};

}  // namespace mui
