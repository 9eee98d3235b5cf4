// The program's window through the main routine's own tree builder, so that a test's window is
// the program's and cannot drift apart from it.
#include "tests/support/program_window.h"

#include <QCoreApplication>
#include <QTest>

#include "tests/support/mui_test_support.h"
#include "platform/muimaster.h"

bool build_program_window() {
  application_object = create_application(program_window_picture);
  return application_object != nullptr;
}

void dispose_program_window() {
  dispose_application();
}

QWidget* program_window_widget() {
  return mui_widget_of(window_object);
}

bool open_program_window() {
  SetAttrs(window_object, {{MUIA_Window_Open, TRUE}});
  if (!QTest::qWaitForWindowExposed(program_window_widget())) return false;
  QCoreApplication::processEvents();
  return true;
}

QRect inner_rectangle() {
  QWidget* widget = mui_widget_of(display_area_object);
  const MUI_AreaData& data = *muiAreaData(display_area_object);
  const QPoint origin = widget->mapTo(program_window_widget(), QPoint(0, 0));
  return QRect(origin.x() + data.mad_addleft, origin.y() + data.mad_addtop,
               widget->width() - data.mad_subwidth, widget->height() - data.mad_subheight);
}
