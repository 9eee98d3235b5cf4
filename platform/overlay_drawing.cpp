// The overlays drawn with the port's QPainter after the blit. The painter draws in device
// pixels; text is laid out in Qt's pixels, so the panel scales by the device's ratio as the text
// objects do.
#include "platform/overlay_drawing.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPen>
#include <algorithm>

namespace {

// Room around the text, and the box's darkness, in Qt's pixels and alpha.
constexpr int panel_padding = 6;
constexpr int panel_margin = 8;
constexpr int panel_alpha = 190;

QRect rect_of(const overlay_box& box) {
  return {box.left, box.top, box.width, box.height};
}

double ratio_of(QPainter& painter) {
  const QPaintDevice* device = painter.device();
  return device != nullptr ? device->devicePixelRatioF() : 1.0;
}

}  // namespace

void draw_text_panel(RastPort* port, const overlay_box& within, panel_place place,
                     const std::vector<std::string>& lines) {
  if (port == nullptr || port->painter == nullptr || lines.empty()) return;
  if (within.width < 1 || within.height < 1) return;
  QPainter& painter = *port->painter;
  painter.save();
  painter.setClipRect(rect_of(within));
  const double ratio = ratio_of(painter);
  painter.scale(ratio, ratio);
  const QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  painter.setFont(font);
  const QFontMetrics metrics(font, painter.device());
  int text_width = 0;
  for (const std::string& line : lines)
    text_width = std::max(text_width, metrics.horizontalAdvance(QString::fromStdString(line)));
  const int line_height = metrics.lineSpacing();
  const int panel_width = text_width + 2 * panel_padding;
  const int panel_height = line_height * static_cast<int>(lines.size()) + 2 * panel_padding;
  // The box in Qt's pixels of the scaled painter.
  const double left = within.left / ratio, top = within.top / ratio;
  const double width = within.width / ratio, height = within.height / ratio;
  double x = left + panel_margin, y = top + panel_margin;
  if (place == panel_place::centre) {
    x = left + std::max(0.0, (width - panel_width) / 2);
    y = top + std::max(0.0, (height - panel_height) / 2);
  }
  painter.fillRect(QRectF(x, y, panel_width, panel_height), QColor(0, 0, 0, panel_alpha));
  painter.setPen(Qt::white);
  double baseline = y + panel_padding + metrics.ascent();
  for (const std::string& line : lines) {
    painter.drawText(QPointF(x + panel_padding, baseline), QString::fromStdString(line));
    baseline += line_height;
  }
  painter.restore();
}

void draw_mark_image(RastPort* port, const std::uint32_t* pixels, std::int32_t width,
                     std::int32_t height, const overlay_box& to) {
  if (port == nullptr || port->painter == nullptr || pixels == nullptr) return;
  if (width < 1 || height < 1 || to.width < 1 || to.height < 1) return;
  // The image only looks at the pixels while it is drawn.
  const QImage marks(reinterpret_cast<const uchar*>(pixels), width, height,
                     static_cast<qsizetype>(width) * 4, QImage::Format_ARGB32);
  QPainter& painter = *port->painter;
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.drawImage(rect_of(to), marks);
  painter.restore();
}

void draw_marker_ring(RastPort* port, const overlay_box& around, const overlay_box& within) {
  if (port == nullptr || port->painter == nullptr) return;
  QPainter& painter = *port->painter;
  painter.save();
  painter.setClipRect(rect_of(within));
  painter.setRenderHint(QPainter::Antialiasing, true);
  const double ratio = ratio_of(painter);
  // The ring clears the marked pixels by a few Qt pixels on every side.
  const double gap = 4 * ratio;
  const QRectF ring(around.left - gap, around.top - gap, around.width + 2 * gap,
                    around.height + 2 * gap);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(Qt::black, 4 * ratio));
  painter.drawEllipse(ring);
  painter.setPen(QPen(Qt::white, 2 * ratio));
  painter.drawEllipse(ring);
  painter.restore();
}
