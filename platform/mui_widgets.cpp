// The Qt widgets behind MUI objects, and the translation of Qt's keys into raw key codes.
#include "platform/mui_widgets.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/file_drop.h"
#include "platform/keymap.h"
#include "platform/mui_parts.h"

namespace mui {

namespace {

// Qt pixels that hold size device pixels.
int widget_size(std::int32_t size, double ratio) {
  const double held = std::ceil(static_cast<double>(std::max<std::int32_t>(size, 0)) / ratio);
  return static_cast<int>(std::min<double>(held, QWIDGETSIZE_MAX));
}

// The first local file that a drag carries; empty when it carries none.
QString dragged_file(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) return {};
  for (const QUrl& url : data->urls())
    if (url.isLocalFile() && !url.toLocalFile().isEmpty()) return url.toLocalFile();
  return {};
}

// How long a paint that could not begin waits before it is tried again.
constexpr int paint_retry_ms = 500;

bool paint_failure_told = false;

// Device pixels of one side of the box: the default when the widget holds just that, else all
// the device pixels of the widget.
std::int32_t box_side(int widget_side, double ratio, std::int32_t default_side) {
  const auto device = static_cast<std::int32_t>(std::floor(widget_side * ratio));
  return widget_side == widget_size(default_side, ratio) ? std::min(device, default_side) : device;
}

}  // namespace

double device_ratio(const QWidget& widget) {
  const double ratio = widget.devicePixelRatioF();
  return ratio > 0 ? ratio : 1.0;
}

area_widget::area_widget(Object* owner) : owner_(owner) {
  setFocusPolicy(Qt::NoFocus);
  // Moves without a button reach the widget under the pointer only where it tracks them; it
  // leaves them to the window as it leaves the buttons.
  setMouseTracking(true);
}

void area_widget::set_sizes(const MUI_MinMax& sizes) {
  sizes_ = sizes;
  const double ratio = device_ratio(*this);
  setMinimumSize(widget_size(sizes.MinWidth, ratio), widget_size(sizes.MinHeight, ratio));
  setMaximumSize(widget_size(sizes.MaxWidth, ratio), widget_size(sizes.MaxHeight, ratio));
  updateGeometry();
}

IBox area_widget::device_box() const {
  const double ratio = device_ratio(*this);
  return {0, 0, box_side(width(), ratio, sizes_.DefWidth),
          box_side(height(), ratio, sizes_.DefHeight)};
}

QSize area_widget::sizeHint() const {
  if (layout() != nullptr) return QWidget::sizeHint();
  const double ratio = device_ratio(*this);
  return {widget_size(sizes_.DefWidth, ratio), widget_size(sizes_.DefHeight, ratio)};
}

QSize area_widget::minimumSizeHint() const {
  return layout() != nullptr ? QWidget::minimumSizeHint() : minimumSize();
}

void area_widget::paintEvent(QPaintEvent*) {
  area_state& area = area_of(owner_);
  if (!area.set_up) return;
  QPainter painter(this);
  // Without the window's pixels (Qt could allocate its backing store neither in shared nor in
  // plain memory) nothing can be drawn: the object is not asked to draw into nothing, and the
  // paint is tried again a while later, when memory may be back.
  if (!painter.isActive()) {
    if (!paint_failure_told)
      std::fprintf(stderr, "%s: cannot get memory for the window's pixels; trying again\n",
                   program_invocation_short_name);
    paint_failure_told = true;
    QTimer::singleShot(paint_retry_ms, this, [this] { update(); });
    return;
  }
  area.data.mad_Box = device_box();
  const double ratio = device_ratio(*this);
  // What a box of the default size leaves of the widget's last Qt pixel.
  const QRectF whole(0, 0, width() * ratio, height() * ratio);
  painter.scale(1 / ratio, 1 / ratio);
  const QRectF box(0, 0, area.data.mad_Box.Width, area.data.mad_Box.Height);
  if (box != whole) {
    painter.fillRect(QRectF(box.right(), 0, whole.right() - box.right(), whole.height()),
                     palette().window());
    painter.fillRect(QRectF(0, box.bottom(), box.width(), whole.bottom() - box.bottom()),
                     palette().window());
  }
  area.rast_port.painter = &painter;
  MUIP_Draw draw = {{MUIM_Draw}, area.redraw_flags != 0 ? area.redraw_flags : MADF_DRAWOBJECT};
  DoMethodA(owner_, reinterpret_cast<Msg>(&draw));
  area.rast_port.painter = nullptr;
}

void area_widget::resizeEvent(QResizeEvent*) {
  area_state& area = area_of(owner_);
  if (area.set_up) area.data.mad_Box = device_box();
}

window_widget::window_widget(MsgPort* port) : port_(port) {
  // Scan codes name key positions only where they are the Linux event codes plus 8.
  const QString platform = QGuiApplication::platformName();
  scan_codes_ = platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"));
  // The pointer's moves with no button held are input too (pointer_hover).
  setMouseTracking(true);
  setAcceptDrops(true);
}

// Only a drag with a local file is taken, and only as a copy: the file stays where it is.
void window_widget::dragEnterEvent(QDragEnterEvent* event) {
  if (dragged_file(event->mimeData()).isEmpty()) return;
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void window_widget::dragMoveEvent(QDragMoveEvent* event) {
  if (dragged_file(event->mimeData()).isEmpty()) return;
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void window_widget::dropEvent(QDropEvent* event) {
  const QString file = dragged_file(event->mimeData());
  if (file.isEmpty()) return;
  event->setDropAction(Qt::CopyAction);
  event->accept();
  keep_dropped_file(QFile::encodeName(file).toStdString());
  post(dropped_file_input, 0, event->position());
}

bool window_widget::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::ShortcutOverride:
      // Every key is the program's: none is taken as a shortcut or a focus move.
      event->accept();
      return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      post_key(*static_cast<QKeyEvent*>(event));
      return true;
    // The objects' widgets leave the mouse to the window, whatever part of it the pointer is on.
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
      post_button(*static_cast<QMouseEvent*>(event));
      return true;
    case QEvent::MouseMove: {
      const auto& mouse = *static_cast<QMouseEvent*>(event);
      post(mouse.buttons() == Qt::NoButton ? pointer_hover : IDCMP_MOUSEMOVE, IECODE_NOBUTTON,
           mouse.scenePosition());
      return true;
    }
    case QEvent::Leave:
      post(pointer_leave, 0);
      return QWidget::event(event);
    case QEvent::Wheel:
      post_wheel(*static_cast<QWheelEvent*>(event));
      return true;
    // Changes of the window itself are input too: the loop comes back at once after them.
    case QEvent::Show:
    case QEvent::Move:
      post(IDCMP_CHANGEWINDOW, 0);
      return QWidget::event(event);
    case QEvent::Resize:
      post(IDCMP_NEWSIZE, 0);
      return QWidget::event(event);
    case QEvent::WindowActivate:
      post(IDCMP_ACTIVEWINDOW, 0);
      return QWidget::event(event);
    case QEvent::WindowDeactivate:
      post(IDCMP_INACTIVEWINDOW, 0);
      return QWidget::event(event);
    case QEvent::Close:
      // The window stays open; the application decides what the close gadget does.
      event->ignore();
      post(IDCMP_CLOSEWINDOW, 0);
      return true;
    default:
      return QWidget::event(event);
  }
}

void window_widget::watch_exposure() {
  QWindow* handle = windowHandle();
  if (handle != nullptr) handle->installEventFilter(this);
}

bool window_widget::eventFilter(QObject* watched, QEvent* event) {
  // Only the arrival on the screen matters: a render step that waited for it can run now.
  if (event->type() == QEvent::Expose && watched == windowHandle() && windowHandle()->isExposed())
    post(IDCMP_CHANGEWINDOW, 0);
  return QWidget::eventFilter(watched, event);
}

void window_widget::post_key(const QKeyEvent& key) {
  const bool release = key.type() == QEvent::KeyRelease;
  // A held key repeats as presses only.
  if (release && key.isAutoRepeat()) return;
  const std::int32_t code = raw_key_code(scan_codes_ ? key.nativeScanCode() : 0, key.key());
  if (code < 0) return;
  post(IDCMP_RAWKEY, static_cast<std::uint16_t>(code | (release ? IECODE_UP_PREFIX : 0)));
}

void window_widget::post_button(const QMouseEvent& mouse) {
  std::uint16_t code;
  switch (mouse.button()) {
    case Qt::LeftButton:
      code = SELECTDOWN;
      break;
    case Qt::RightButton:
      code = MENUDOWN;
      break;
    case Qt::MiddleButton:
      code = MIDDLEDOWN;
      break;
    default:
      return;
  }
  // A double click is a second press.
  if (mouse.type() == QEvent::MouseButtonRelease) code |= IECODE_UP_PREFIX;
  post(IDCMP_MOUSEBUTTONS, code, mouse.scenePosition());
}

void window_widget::post_wheel(const QWheelEvent& wheel) {
  // Fine-grained wheels and touchpads send parts of a notch; they add up to whole ones.
  wheel_turned_ += wheel.inverted() ? -wheel.angleDelta().y() : wheel.angleDelta().y();
  constexpr int notch = 120;
  for (; wheel_turned_ >= notch; wheel_turned_ -= notch)
    post(IDCMP_RAWKEY, NM_WHEEL_UP, wheel.scenePosition());
  for (; wheel_turned_ <= -notch; wheel_turned_ += notch)
    post(IDCMP_RAWKEY, NM_WHEEL_DOWN, wheel.scenePosition());
}

void window_widget::post(std::uint32_t message_class, std::uint16_t code, QPointF place) {
  auto* message = new IntuiMessage;
  message->Class = message_class;
  message->Code = code;
  const double ratio = device_ratio(*this);
  message->MouseX = static_cast<std::int32_t>(std::lround(place.x() * ratio));
  message->MouseY = static_cast<std::int32_t>(std::lround(place.y() * ratio));
  PutMsg(port_, message);
}

}  // namespace mui
