// Text.mui: an area showing one or more lines, left-aligned, or centred after "\033c". Every
// escape sequence (the escape character and the one after it) is left out of what is shown.
// The text's sizes are those of its lines in the widget's font; it may grow wide, never tall.
// With text_any_width its width is left out of the sizes and a line too long gives up its middle
// to an ellipsis, keeping both ends; MUIA_Text_Contents can then change the text of an open
// window without changing its layout.
#include <QFontMetrics>
#include <QPainter>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/mui_classes.h"
#include "platform/mui_parts.h"
#include "platform/mui_widgets.h"
#include "platform/saturating_add.h"

namespace mui {

namespace {

// Pixels between a text frame and the text.
constexpr int text_padding_x = 2;
constexpr int text_padding_y = 1;
// What is added to the maximum width to mean "as wide as you like".
constexpr std::int32_t max_max = 10000;

void set_text(text_state& text, const std::string& contents) {
  text.contents = contents;
  text.centred = false;
  std::string shown;
  for (std::size_t i = 0; i < contents.size(); ++i) {
    if (contents[i] != '\033') {
      shown += contents[i];
      continue;
    }
    if (++i == contents.size()) break;
    if (contents[i] == 'c') text.centred = true;
  }
  text.shown = QString::fromUtf8(shown.c_str());
}

}  // namespace

IPTR text_dispatcher(IClass* cl, Object* obj, Msg msg) {
  switch (msg->MethodID) {
    case OM_NEW: {
      if (DoSuperMethodA(cl, obj, msg) == 0) return 0;
      auto* text = new text_state;
      part<text_state>(cl, obj) = text;
      set_text(*text, tag_text(attribute_list(msg), MUIA_Text_Contents));
      text->any_width = GetTagData(text_any_width, FALSE, attribute_list(msg)) != 0;
      return reinterpret_cast<IPTR>(obj);
    }
    case OM_SET: {
      for (const TagItem* state = attribute_list(msg); const TagItem* item = NextTagItem(&state);) {
        if (item->ti_Tag != MUIA_Text_Contents) continue;
        const auto* contents = reinterpret_cast<const char*>(item->ti_Data);
        set_text(*part<text_state>(cl, obj), contents != nullptr ? contents : "");
        // Shown before the call returns, once the window is on the screen, as MUI_Redraw does.
        const area_state& area = area_of(obj);
        if (area.set_up && area.widget->isVisible())
          area.widget->repaint();
        else
          area.widget->update();
      }
      return DoSuperMethodA(cl, obj, msg);
    }
    case OM_GET: {
      // The text as it was given, escape sequences and all; valid until the next change.
      auto* get = reinterpret_cast<opGet*>(msg);
      if (get->opg_AttrID != MUIA_Text_Contents) return DoSuperMethodA(cl, obj, msg);
      *get->opg_Storage = reinterpret_cast<IPTR>(part<text_state>(cl, obj)->contents.c_str());
      return TRUE;
    }
    case OM_DISPOSE:
      delete part<text_state>(cl, obj);
      return DoSuperMethodA(cl, obj, msg);
    case MUIM_AskMinMax: {
      DoSuperMethodA(cl, obj, msg);
      const text_state& text = *part<text_state>(cl, obj);
      const area_widget& widget = *area_of(obj).widget;
      const QFontMetrics metrics(widget.font());
      const QStringList lines = text.shown.split(QLatin1Char('\n'));
      int text_width = 0;
      for (const QString& line : lines)
        text_width = std::max(text_width, metrics.horizontalAdvance(line));
      const int text_height =
          metrics.height() + metrics.lineSpacing() * (static_cast<int>(lines.size()) - 1);
      // The font is measured in Qt's pixels, the sizes are device pixels.
      const double ratio = device_ratio(widget);
      const int width = (text.any_width ? 0 : static_cast<int>(std::ceil(text_width * ratio))) +
                        2 * text_padding_x;
      const int height = static_cast<int>(std::ceil(text_height * ratio)) + 2 * text_padding_y;
      MUI_MinMax& sizes = *reinterpret_cast<MUIP_AskMinMax*>(msg)->MinMaxInfo;
      sizes.MinWidth = saturating_add(sizes.MinWidth, width);
      sizes.DefWidth = saturating_add(sizes.DefWidth, width);
      sizes.MaxWidth = saturating_add(sizes.MaxWidth, max_max);
      sizes.MinHeight = saturating_add(sizes.MinHeight, height);
      sizes.DefHeight = saturating_add(sizes.DefHeight, height);
      sizes.MaxHeight = saturating_add(sizes.MaxHeight, height);
      return 0;
    }
    case MUIM_Draw: {
      DoSuperMethodA(cl, obj, msg);
      const area_state& area = area_of(obj);
      QPainter* painter = area.rast_port.painter;
      if (painter == nullptr || (reinterpret_cast<MUIP_Draw*>(msg)->flags & MADF_DRAWOBJECT) == 0)
        return 0;
      const IBox& box = area.data.mad_Box;
      const double ratio = device_ratio(*area.widget);
      const QRectF inner(box.Left + area.data.mad_addleft + text_padding_x,
                         box.Top + area.data.mad_addtop + text_padding_y,
                         box.Width - area.data.mad_subwidth - 2 * text_padding_x,
                         box.Height - area.data.mad_subheight - 2 * text_padding_y);
      // The port draws in device pixels; the font is sized in Qt's.
      painter->save();
      painter->scale(ratio, ratio);
      painter->setPen(area.widget->palette().text().color());
      painter->setFont(area.widget->font());
      const text_state& text = *part<text_state>(cl, obj);
      const Qt::Alignment alignment = text.centred ? Qt::AlignHCenter : Qt::AlignLeft;
      const QRectF room(inner.topLeft() / ratio, inner.size() / ratio);
      const QString shown = text.any_width
                                ? QFontMetrics(area.widget->font())
                                      .elidedText(text.shown, Qt::ElideMiddle,
                                                  static_cast<int>(std::floor(room.width())))
                                : text.shown;
      painter->drawText(room, static_cast<int>(alignment | Qt::AlignVCenter), shown);
      painter->restore();
      return 0;
    }
    default:
      return DoSuperMethodA(cl, obj, msg);
  }
}

}  // namespace mui
