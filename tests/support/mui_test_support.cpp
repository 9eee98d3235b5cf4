// The hooks of mui_test_support.h.
#include "tests/support/mui_test_support.h"

#include "platform/mui_parts.h"
#include "platform/mui_widgets.h"

QWidget* mui_widget_of(Object* obj) {
  using namespace mui;
  // The class is tested before the matching accessor is applied, as each accessor suits one class
  // only.
  if (is_kind_of(obj, area_class)) return area_of(obj).widget;
  if (is_kind_of(obj, window_class)) return window_of(obj).widget;
  return nullptr;
}
